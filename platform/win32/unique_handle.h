// Owners of Windows objects that release them on every way out.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/win32/windows_api.h"

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct WindowDestroyer {
  void operator()(HWND window) const { DestroyWindow(window); }
};
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

/// A kernel handle; an empty one stands for "none" (never
/// INVALID_HANDLE_VALUE, which callers turn into an empty one).
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>,
                                     HandleCloser>;
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>,
                                     WindowDestroyer>;
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>,
                                   GdiObjectDeleter>;

/// Owns `handle` unless it is INVALID_HANDLE_VALUE, as CreateFileW and
/// CreateToolhelp32Snapshot report failure.
inline UniqueHandle OwnFileHandle(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}
