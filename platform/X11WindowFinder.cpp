/*
 * Looks up a window by its title and restacks it over an XCB connection opened in the constructor.
 * Find gathers candidate windows from the root window, reads each one's title properties and
 * returns the first match, whose id can then go to Raise. Titles not marked as UTF-8 pass through
 * TitleText, which opens a second, Xlib connection on first need and keeps it until destruction.
 * When the constructor cannot connect, conn_ stays null and both calls return at once.
 */
#include "X11WindowFinder.h"

#ifdef KLB_HAVE_XCB
#include <xcb/xcb.h>
#ifdef KLB_HAVE_XLIB
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace klb {

#ifdef KLB_HAVE_XCB

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// XCB replies and errors are allocated with malloc and belong to the caller, so they are released
// with free; a null reply is simply held as null.
template <typename T>
Reply<T> Own(T* p)
{
    return Reply<T>(p, &std::free);
}

// The 1 asks only for an atom that already exists, so a name nobody has interned gives
// XCB_ATOM_NONE instead of being created on the server.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto r =
        Own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A property's value as bytes, with its type and format; false when absent.
bool Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, std::string& value, xcb_atom_t& type,
              uint8_t* format = nullptr)
{
    if (prop == XCB_ATOM_NONE) return false;
    // Titles longer than 64 KiB are not titles anyone types in a setting.
    auto r =
        Own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return false;
    // The length asked for above counts 32-bit units: 16384 * 4 = 65536 bytes. A longer value is
    // cut there, which also limits a client list to 16384 windows.
    const int len = xcb_get_property_value_length(r.get());
    const char* p = static_cast<const char*>(xcb_get_property_value(r.get()));
    value.assign(p, p + (len > 0 ? len : 0));
    type = r->type;
    if (format) *format = r->format;
    return true;
}

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two UTF-8
// bytes: 0xE9 gives 0xC3 0xA9.
std::string Latin1ToUtf8(const std::string& s)
{
    std::string out;
    for (unsigned char ch : s) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::string X11WindowFinder::TitleText(const std::string& value, uint32_t type, uint8_t format)
{
#ifdef KLB_HAVE_XLIB
    // A title in any other encoding than UTF-8 (COMPOUND_TEXT from programs
    // that use the locale's text, the locale's own encoding) is turned into
    // UTF-8 the way the X library itself does it.
    if (!xlib_) xlib_ = XOpenDisplay(display_.empty() ? nullptr : display_.c_str());
    if (xlib_) {
        // XTextProperty wants a writable pointer, hence a copy that outlives the conversion call.
        std::string bytes = value;
        XTextProperty text{};
        text.value = reinterpret_cast<unsigned char*>(bytes.data());
        text.encoding = type;
        text.format = format;
        // nitems counts units of `format` bits, so it equals the byte count only for format 8;
        // other formats are passed as holding no items.
        text.nitems = format == 8 ? bytes.size() : 0;
        char** list = nullptr;
        int count = 0;
        const int result = Xutf8TextPropertyToTextList(static_cast<Display*>(xlib_), &text, &list, &count);
        std::string out;
        // The list can be filled even when some characters failed to convert, so it is joined and
        // freed before the result is judged.
        if (list) {
            for (int i = 0; i < count; ++i) out += list[i];
            XFreeStringList(list);
        }
        // A title with characters the conversion could not carry is not the
        // one the operator typed.
        if (result == Success) return out;
        // A positive result is the number of characters that could not be converted. Negative
        // results, such as an encoding without a converter, fall through to the Latin-1 reading.
        if (result > 0) return std::string();
    }
#else
    (void)format;
#endif
    (void)type;
    return Latin1ToUtf8(value);  // a STRING title is Latin-1
}

X11WindowFinder::X11WindowFinder(const std::string& display) : display_(display)
{
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNo);
    // A failed xcb_connect still returns a connection object, which has to be released with
    // xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name may carry a screen number: ":0.1" gives screenNo 1, so one step reaches the
    // second screen. Running out of screens counts as a failed connection.
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    conn_ = c;
    root_ = it.data->root;
}

X11WindowFinder::~X11WindowFinder()
{
#ifdef KLB_HAVE_XLIB
    if (xlib_) XCloseDisplay(static_cast<Display*>(xlib_));
#endif
    if (conn_) xcb_disconnect(conn_);
}

uint32_t X11WindowFinder::Find(const std::string& title)
{
    if (!conn_ || xcb_connection_has_error(conn_)) return 0;
    xcb_connection_t* c = conn_;
    // The atoms are looked up anew on each call, so a window manager started after this object was
    // made is still noticed.
    const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");

    std::vector<xcb_window_t> candidates;
    std::string raw;
    xcb_atom_t type = XCB_ATOM_NONE;
    // The property's bytes are window ids only if its type is WINDOW; with any other type the
    // root's children are used instead.
    if (Property(c, root_, clientList, raw, type) && type == XCB_ATOM_WINDOW) {
        candidates.resize(raw.size() / sizeof(xcb_window_t));
        std::memcpy(candidates.data(), raw.data(), candidates.size() * sizeof(xcb_window_t));
    } else {
        auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
        if (!tree) return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        candidates.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
    }
    for (xcb_window_t w : candidates) {
        std::string name;
        // A UTF-8 _NET_WM_NAME decides alone: when it differs, WM_NAME is not tried. A window
        // closed since the list was read yields no property and is passed over.
        if (Property(c, w, netName, name, type) && type == utf8) {
            if (name == title) return w;
            continue;
        }
        uint8_t format = 8;
        if (Property(c, w, XCB_ATOM_WM_NAME, name, type, &format)) {
            if ((type == utf8 ? name : TitleText(name, type, format)) == title) return w;
        }
    }
    return 0;
}

bool X11WindowFinder::Raise(uint32_t window)
{
    if (!conn_ || window == 0) return false;
    xcb_connection_t* c = conn_;
    const xcb_atom_t restack = Atom(c, "_NET_RESTACK_WINDOW");
    if (restack != XCB_ATOM_NONE) {
        // Source 2 (a pager): the window manager honours it without
        // focus-stealing rules; nothing here asks for the focus.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = restack;
        ev.data.data32[0] = 2;
        ev.data.data32[1] = XCB_NONE;
        ev.data.data32[2] = XCB_STACK_MODE_ABOVE;
        // The event goes to the root window with the two substructure masks because a window
        // manager selects these there; the target window travels inside the event.
        xcb_send_event(c, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    // The check waits for the server's answer, which also sends out the event queued above. The
    // result covers this direct request alone, for example an id that no longer names a window.
    auto err = Own(xcb_request_check(c, xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
    return !err;
}

#else  // no X libraries

X11WindowFinder::X11WindowFinder(const std::string&) {}
X11WindowFinder::~X11WindowFinder() {}
uint32_t X11WindowFinder::Find(const std::string&) { return 0; }
bool X11WindowFinder::Raise(uint32_t) { return false; }

#endif

}  // namespace klb
