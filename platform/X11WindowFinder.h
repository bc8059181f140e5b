#pragma once
// Finds another program's top-level window on an X11 display by its exact
// title and raises it without giving it the focus.
//
// The candidates are the window manager's client list (EWMH
// _NET_CLIENT_LIST) or, without a window manager, the root window's
// children. A window's title is its _NET_WM_NAME (UTF-8), else its WM_NAME
// (in whatever encoding it names: UTF-8, Latin-1, COMPOUND_TEXT or the
// locale's, converted by the X library).
// Raising asks an EWMH window manager to restack the window
// (_NET_RESTACK_WINDOW, as a pager would) and also restacks it directly, so
// it works with and without a window manager; the focus is left alone.
//
// Built without the X libraries, or with no display, it finds nothing.

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace klb {

class X11WindowFinder {
public:
    // `display`: a display name such as ":7"; empty for $DISPLAY.
    explicit X11WindowFinder(const std::string& display);
    ~X11WindowFinder();
    X11WindowFinder(const X11WindowFinder&) = delete;
    X11WindowFinder& operator=(const X11WindowFinder&) = delete;

    bool Connected() const { return conn_ != nullptr; }
    // The window whose title equals `title` (UTF-8) exactly, or 0.
    uint32_t Find(const std::string& title);
    // Brings the window to the top of the stacking order; false on failure.
    bool Raise(uint32_t window);

private:
    // A WM_NAME value of the given type and format as UTF-8; empty when it
    // cannot be converted whole.
    std::string TitleText(const std::string& value, uint32_t type, uint8_t format);

    std::string display_;
    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
    void* xlib_ = nullptr;  // the X library's own connection, for text conversion
};

}  // namespace klb
