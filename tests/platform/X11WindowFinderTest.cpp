// The outside tool's window on a real (virtual) X server: found by its exact
// title, with and without a window manager's client list, and raised without
// taking the focus.

#include "platform/X11WindowFinder.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Checks the window finder against a private X server, so the results depend only on windows the
// tests create. VirtualServer starts the server and supplies its display name; OtherProgram, or
// plain Xlib calls in the title conversion test, makes windows over one connection while the
// finder looks at them over another. X orders requests only within a connection, so setup ends
// with a round trip before the finder is asked. The server object is declared before the
// connections, so it is still running when they close.
extern char** environ;

namespace {

// Owns one server process. If the binary, the pipe or the spawn fails, the display name stays
// empty, which the tests take as the signal to skip.
class VirtualServer {
public:
    VirtualServer()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        // With -displayfd the server picks a free display itself and writes its number and a
        // newline to the inherited descriptor, so parallel runs do not collide.
        std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                      "-screen", "0", "640x480x24"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change before the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent's copy of the write end has to go, or a server that exits early would never
        // produce end of file and the loop below would sit out its timeout.
        close(fds[1]);
        std::string number;
        // Reads up to the newline, waiting at most 20 seconds for each byte. The bytes '1', '2'
        // and newline give the display name ":12".
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (pid_ > 0 && poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the process, so no zombie stays behind and the server is gone before the next
            // test starts its own.
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Plays the other program: its own connection, its own windows.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& display)
    {
        c_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherProgram() { xcb_disconnect(c_); }
    xcb_window_t Window(const char* wmName, const char* netWmName)
    {
        // A null name leaves that property unset. Every window has the same place and size and
        // starts above its siblings, so the last one made is the top of the stack.
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 10, 10, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (wmName) SetText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, wmName);
        if (netWmName) SetText(w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), netWmName);
        xcb_map_window(c_, w);
        xcb_aux_sync();
        return w;
    }
    void SetClientList(const std::vector<xcb_window_t>& windows)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(windows.size()), windows.data());
        xcb_aux_sync();
    }
    xcb_window_t TopOfStack()
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr), &free);
        // The server lists children from bottom to top, so the last is the highest.
        const int n = xcb_query_tree_children_length(tree.get());
        return n > 0 ? xcb_query_tree_children(tree.get())[n - 1] : 0;
    }
    xcb_window_t Focus()
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> r(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr), &free);
        return r ? r->focus : 0;
    }
    void SetFocus(xcb_window_t w)
    {
        // X gives the focus only to a viewable window, so w must be mapped already.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_aux_sync();
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        // The 0 lets the server create an atom that does not exist yet, as may be the case on a
        // fresh server.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
            &free);
        return r ? r->atom : 0;
    }
    void SetText(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const char* text)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, prop, type, 8, static_cast<uint32_t>(strlen(text)), text);
    }
    // The focus itself is not wanted here: the reply comes only after the server has handled this
    // connection's earlier requests, which makes their effects visible to the finder.
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_;
};

TEST(X11WindowFinder, FindsTheExactTitleAndRaisesWithoutFocus)
{
    VirtualServer server;
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb (Debian: xvfb)";
    OtherProgram other(server.Display());
    const xcb_window_t latin = other.Window("ISP Tool (V6.9)", nullptr);
    const xcb_window_t utf8 = other.Window("fallback only", "串口下载工具");
    const xcb_window_t top = other.Window("Something else", nullptr);
    other.SetFocus(top);

    // Connects before any client list exists, so the last two checks also require Find to notice a
    // list that appears later.
    klb::X11WindowFinder finder(server.Display());
    ASSERT_TRUE(finder.Connected());
    EXPECT_EQ(finder.Find("ISP Tool (V6.9)"), latin);
    EXPECT_EQ(finder.Find("串口下载工具"), utf8);
    EXPECT_EQ(finder.Find("fallback only"), 0u) << "_NET_WM_NAME wins over WM_NAME";
    EXPECT_EQ(finder.Find("ISP Tool"), 0u) << "only the exact title";
    EXPECT_EQ(finder.Find(""), 0u);

    ASSERT_EQ(other.TopOfStack(), top);
    EXPECT_TRUE(finder.Raise(latin));
    EXPECT_EQ(other.TopOfStack(), latin);
    EXPECT_EQ(other.Focus(), top) << "raising leaves the focus alone";

    // With a window manager's client list only its clients count.
    other.SetClientList({utf8});
    EXPECT_EQ(finder.Find("串口下载工具"), utf8);
    EXPECT_EQ(finder.Find("ISP Tool (V6.9)"), 0u);
}

TEST(X11WindowFinder, TitlesInTheLocalesTextAreConverted)
{
    // A program that sets its title through the locale's text functions
    // stores a Chinese title as COMPOUND_TEXT in WM_NAME only.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    VirtualServer server;
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb (Debian: xvfb)";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* title;
        XICCEncodingStyle style;
    };
    const Case cases[] = {
        {"下载工具", XCompoundTextStyle},
        {"ISP-Werkzeug für Geräte", XStringStyle},  // Latin-1 STRING
        {"串口 ISP Tool", XStdICCTextStyle},         // STRING where it fits, else COMPOUND_TEXT
    };
    std::vector<Window> windows;
    for (const Case& c : cases) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        char* list[] = {const_cast<char*>(c.title)};
        XTextProperty text{};
        // Success means every character was converted; a positive result would count those that
        // were not.
        ASSERT_EQ(Xutf8TextListToTextProperty(d, list, 1, c.style, &text), Success) << c.title;
        // Sets WM_NAME alone, so the finder has no _NET_WM_NAME to fall back on. In the Latin-1
        // case "ü" is the one byte 0xFC there but two bytes in the UTF-8 title searched for.
        XSetWMName(d, w, &text);
        XFree(text.value);
        XMapWindow(d, w);
        windows.push_back(w);
    }
    XSync(d, False);
    klb::X11WindowFinder finder(server.Display());
    ASSERT_TRUE(finder.Connected());
    for (size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(finder.Find(cases[i].title), windows[i]) << cases[i].title;
    EXPECT_EQ(finder.Find("下载"), 0u) << "only the exact title";
    // Closing the connection destroys its windows, so this must follow the last Find.
    XCloseDisplay(d);
    std::setlocale(LC_ALL, "C");
}

TEST(X11WindowFinder, WithoutADisplayNothingIsFound)
{
    klb::X11WindowFinder finder(":65000");
    EXPECT_FALSE(finder.Connected());
    EXPECT_EQ(finder.Find("anything"), 0u);
    EXPECT_FALSE(finder.Raise(1));
}

}  // namespace
