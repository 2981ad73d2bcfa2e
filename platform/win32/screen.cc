// Sizes designed at 96 dots per inch, scaled to the screen's resolution.
#include "platform/win32/screen.h"

#include "platform/win32/windows_api.h"

int ScreenDpi() {
  // The system's resolution at log-on; the program declares itself aware
  // of it, so Windows does not stretch its windows.
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int ScaleFrom96(int pixels) { return MulDiv(pixels, ScreenDpi(), 96); }
