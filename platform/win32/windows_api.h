// The Windows API as the backend uses it: narrow and wide functions are
// always named explicitly (...A, ...W), so no UNICODE switch is involved.
#pragma once

#include <windows.h>

// The header maps this name to SetCurrentDirectoryA, which would rename
// Files::SetCurrentDirectory in every file that sees it.
#undef SetCurrentDirectory
