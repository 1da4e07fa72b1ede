// Everything of the Win32 stand-in that the module's code calls.
#pragma once

#include "win32/bcrypt.h"
#include "win32/errors.h"
#include "win32/evntprov.h"
#include "win32/libloader.h"
#include "win32/shlobj.h"
#include "win32/synch.h"
#include "win32/sysinfo.h"
#include "win32/types.h"
#include "win32/winhttp.h"
