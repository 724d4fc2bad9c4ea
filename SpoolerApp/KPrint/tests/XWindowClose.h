// Asks an X window to close the way a window manager's close button does (WM_DELETE_WINDOW), and
// reads what it shows, for window tests on a display without a window manager.
#pragma once

#include <string>

namespace kprinttest {

// False when the display cannot be opened or the request not sent.
bool RequestWindowClose(const std::string& display, unsigned long window);

// The pixels the window shows now, row by row; empty when they cannot be read.
std::string WindowPixels(const std::string& display, unsigned long window);

} // namespace kprinttest
