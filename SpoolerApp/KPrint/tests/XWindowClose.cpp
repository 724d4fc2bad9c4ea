// The close request as an X client message; Xlib's names stay inside this file.
#include "XWindowClose.h"

#include <X11/Xlib.h>

namespace kprinttest {

bool RequestWindowClose(const std::string& display, unsigned long window)
{
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    // Delivered to the window's client once the server has handled the request.
    XSync(x, False);
    XCloseDisplay(x);
    return sent;
}

} // namespace kprinttest
