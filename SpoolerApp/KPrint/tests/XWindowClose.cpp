// The close request as an X client message, and the window's pixels; Xlib's names stay inside this
// file.
#include "XWindowClose.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

namespace {

// A window that went away while it was read: no pixels, instead of Xlib's default of ending the
// process.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

std::string WindowPixels(const std::string& display, unsigned long window)
{
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return std::string();
    }
    const XErrorHandler before = XSetErrorHandler(IgnoreError);
    std::string pixels;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            pixels.assign(image->data, static_cast<std::size_t>(image->bytes_per_line) *
                                           static_cast<std::size_t>(image->height));
            XDestroyImage(image);
        }
    }
    XSync(x, False);
    XSetErrorHandler(before);
    XCloseDisplay(x);
    return pixels;
}

} // namespace kprinttest
