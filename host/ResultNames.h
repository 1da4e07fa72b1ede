// How the host prints an export's result: its name and number, "BufferTooSmall (2)".
#pragma once

#include <string>

#include "EkmInterface.h"

std::string describeResult(EkmResult result);
