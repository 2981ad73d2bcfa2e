// Sizes designed at 96 dots per inch, scaled to the screen's resolution.
#pragma once

/// Dots per inch of the screen (96 at 100 %).
int ScreenDpi();

/// `pixels` designed at 96 dpi, scaled to ScreenDpi().
int ScaleFrom96(int pixels);
