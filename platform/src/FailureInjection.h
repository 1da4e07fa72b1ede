// The test control behind PlatformFailNextCall, for the stand-ins that honour it.
#pragma once

// True when the calling thread armed a failure for this function and its skip count has run
// out; the control is then spent.
bool shouldFailCall(const char* functionName);
