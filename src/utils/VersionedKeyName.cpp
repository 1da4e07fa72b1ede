/*
 * Splits a key name at its first version marker, using find and two substr calls; without the
 * marker the result is an empty vector.
 */
#include "utils/VersionedKeyName.h"

std::vector<std::string> parseVersionedKeyName(const std::string& name)
{
    static const std::string marker = "?version=";
    const auto position = name.find(marker);
    if (position == std::string::npos) return {};
    return {name.substr(0, position), name.substr(position + marker.size())};
}
