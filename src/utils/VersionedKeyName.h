// Key names may carry a version suffix: "payroll?version=3".
#pragma once

#include <string>
#include <vector>

// Splits name at the first "?version=" (case-sensitive) into {base name, version text}; an empty
// vector when the marker is absent. The version text is not examined:
//   parseVersionedKeyName("a?version=1?version=2") -> {"a", "1?version=2"}
//   parseVersionedKeyName("payroll?version=")      -> {"payroll", ""}
std::vector<std::string> parseVersionedKeyName(const std::string& name);
