// Starts the built Standalone application on the test's X display and looks for its window; clicks in it as a person
// would, through the X server's test extension. Kept free of JUCE's headers: it talks to Xlib directly, whose macros
// clash with JUCE's names.
#include "editor/StandaloneState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// Last: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

struct FoundWindow
{
    Window id = 0;
    int width = 0;
    int height = 0;
};

bool isNamed(Display* display, Window window, const std::string& title)
{
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr)
        return false;
    // The title is plain ASCII, the same bytes in STRING and UTF8_STRING.
    const std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name == title;
}

// The process that made the window, as it says in _NET_WM_PID (JUCE sets it on its windows); 0 when it does not say.
pid_t ownerOf(Display* display, Window window)
{
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                           &data) == Success &&
        data != nullptr)
    {
        if (type == XA_CARDINAL && format == 32 && items == 1)
            owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return owner;
}

// A viewable window named `title` that process `owner` made, anywhere below `window`. (Other tests running at the
// same time may show windows of the same name.)
std::optional<FoundWindow> findWindow(Display* display, Window window, const std::string& title, pid_t owner)
{
    XWindowAttributes attributes;
    if (isNamed(display, window, title) && ownerOf(display, window) == owner &&
        XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
        return FoundWindow{window, attributes.width, attributes.height};

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<FoundWindow> found;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(display, children[i], title, owner);
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

// The longest run of pixels of `rgb` (each channel within 2) in column x of the window.
int longestRunOf(Display* display, const FoundWindow& window, int x, unsigned long rgb)
{
    XImage* image =
        XGetImage(display, window.id, x, 0, 1, static_cast<unsigned int>(window.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    auto near = [](unsigned long a, unsigned long b, int shift)
    {
        const auto ca = static_cast<int>((a >> shift) & 0xff), cb = static_cast<int>((b >> shift) & 0xff);
        return ca - cb <= 2 && cb - ca <= 2;
    };
    int run = 0, longest = 0;
    for (int y = 0; y < window.height; ++y)
    {
        const auto pixel = XGetPixel(image, 0, y);
        run = near(pixel, rgb, 16) && near(pixel, rgb, 8) && near(pixel, rgb, 0) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    XDestroyImage(image);
    return longest;
}

bool nearColour(unsigned long pixel, unsigned long rgb)
{
    for (const int shift : {16, 8, 0})
    {
        const auto a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((rgb >> shift) & 0xff);
        if (a - b > 2 || b - a > 2)
            return false;
    }
    return true;
}

// Where the editor's top-left lies in the window: where the preset strip's background (0x0e0a0c) begins, down a
// column inside the editor and then along a row inside the strip.
std::optional<std::pair<int, int>> findEditor(Display* display, const FoundWindow& window)
{
    const int column = window.width / 2 - 500;
    XImage* image =
        XGetImage(display, window.id, column, 0, 1, static_cast<unsigned int>(window.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    int top = -1;
    for (int y = 0, run = 0; y < window.height && top < 0; ++y)
    {
        run = nearColour(XGetPixel(image, 0, y), 0x0e0a0c) ? run + 1 : 0;
        if (run >= 38)
            top = y - run + 1;
    }
    XDestroyImage(image);
    if (top < 0)
        return std::nullopt;

    image = XGetImage(display, window.id, 0, top + 20, static_cast<unsigned int>(window.width), 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    int left = -1;
    for (int x = 0; x < window.width && left < 0; ++x)
        if (nearColour(XGetPixel(image, x, 0), 0x0e0a0c))
            left = x;
    XDestroyImage(image);
    if (left < 0)
        return std::nullopt;
    return std::make_pair(left, top);
}

// Where the editor's top-left lies in the window once it has painted and stays there (the same place in two looks
// 200 ms apart); nothing when it does not within about thirty seconds (a slow machine starts the application slowly).
std::optional<std::pair<int, int>> waitForEditor(Display* display, const FoundWindow& window)
{
    std::optional<std::pair<int, int>> previous;
    for (int i = 0; i < 150; ++i)
    {
        std::this_thread::sleep_for(200ms);
        const auto found = findEditor(display, window);
        if (found.has_value() && found == previous)
            return found;
        previous = found;
    }
    return std::nullopt;
}

// How many pixels of the window's rectangle (x, y, w, h) pass `shows`, given their red, green and blue (0..255).
template <typename Shows>
int pixelsShowing(Display* display, const FoundWindow& window, int x, int y, int w, int h, Shows shows)
{
    XImage* image = XGetImage(display, window.id, x, y, static_cast<unsigned int>(w), static_cast<unsigned int>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    int count = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
        {
            const auto pixel = XGetPixel(image, i, j);
            if (shows(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                      static_cast<int>(pixel & 0xff)))
                ++count;
        }
    XDestroyImage(image);
    return count;
}

// How many pixels of the window's rectangle (x, y, w, h) show the lit print's pale gold rather than the amber print.
int litPixels(Display* display, const FoundWindow& window, int x, int y, int w, int h)
{
    return pixelsShowing(display, window, x, y, w, h, [](int red, int green, int) { return red > 235 && green > 205; });
}

// How many pixels of the window's rectangle (x, y, w, h) show the IN lamp's lit blue.
int litLampPixels(Display* display, const FoundWindow& window, int x, int y, int w, int h)
{
    return pixelsShowing(display, window, x, y, w, h,
                         [](int red, int, int blue) { return blue > 200 && blue > red + 60; });
}

// A left click at the window's point (x, y), through the X server as if from the mouse.
void clickAt(Display* display, const FoundWindow& window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window.id, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

// Asks the window to close, as a window manager's close button does.
void closeWindow(Display* display, const FoundWindow& window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window.id, False, NoEventMask, &event);
    XSync(display, False);
}

// The application's process, ended (and waited for) when the object goes.
class ChildApp
{
public:
    ChildApp(const std::string& path, const std::filesystem::path& home)
    {
        // Everything the application would write to the home folder goes to `home`.
        // The update check stays off (platform/System.h): the application never reaches the maker's site.
        std::vector<std::string> settings{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "KARSVEL_APPDATA_ROOT=" + (home / "appdata").string(),
                                          "KARSVEL_UPDATE_CHECK=off"};
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            const auto key = entry.substr(0, entry.find('=') + 1);
            if (key != "HOME=" && key != "XDG_CONFIG_HOME=" && key != "KARSVEL_APPDATA_ROOT=" &&
                key != "KARSVEL_UPDATE_CHECK=")
                settings.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& s : settings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        std::string program = path;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
    }

    ~ChildApp() { end(); }

    // Waits up to `milliseconds` for the application to end by itself.
    bool waitForExitMs(int milliseconds)
    {
        for (int i = 0; i < milliseconds / 10 && running(); ++i)
            std::this_thread::sleep_for(10ms);
        return !running();
    }

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    // How the application ended, as waitpid reports it; nothing while it runs.
    std::optional<int> exitStatus() const { return status; }

    bool running()
    {
        if (pid <= 0)
            return false;
        int ended = 0;
        if (waitpid(pid, &ended, WNOHANG) == pid)
        {
            status = ended;
            pid = -1;
            return false;
        }
        return true;
    }

    void end()
    {
        if (!running())
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 50 && running(); ++i)
            std::this_thread::sleep_for(100ms);
        if (running())
        {
            kill(pid, SIGKILL);
            int ended = 0;
            waitpid(pid, &ended, 0);
            status = ended;
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// A bare X server has no window manager and so none of its atoms; JUCE takes the closing protocol only when they
// exist as the application starts. Call before starting it.
void offerTheClosingProtocol(Display* display)
{
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSync(display, False);
}

// Waits up to thirty seconds for a window named `title` of the application (a slow machine starts it slowly).
std::optional<FoundWindow> waitForWindow(Display* display, const std::string& title, ChildApp& app)
{
    std::optional<FoundWindow> window;
    for (int i = 0; i < 300 && !window && app.running(); ++i)
    {
        std::this_thread::sleep_for(100ms);
        window = findWindow(display, DefaultRootWindow(display), title, app.processId());
    }
    return window;
}

std::string describeExit(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// Waits up to 30 seconds for `done` to hold, looking every 100 ms, while the pointer moves by a pixel and back every
// half second, as under a user's hand resting on the mouse.
//
// JUCE 7.0.5 reads its X connection only when the connection's socket becomes readable. When another call of the
// application (a look at the pointer, as the tooltip window makes every 123 ms, a paint, a window query) happens to
// read an event off the socket into Xlib's queue, the event waits there for the next event to arrive: a close request
// (seen about once in seventy closes), or the release of a click, whose action then waits as well (seen on a slow
// machine: neither did the printed value a click set light, nor did SAVE open its window, until the pointer moved). A
// user's hand on the mouse brings the next event; here the pointer's moves do.
template <typename Condition>
bool waitWithAHandOnTheMouse(Display* display, Condition done)
{
    for (int tick = 1; tick <= 300; ++tick)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
        if (tick % 5 == 0)
        {
            XTestFakeRelativeMotionEvent(display, tick % 10 == 0 ? -1 : 1, 0, 0);
            XSync(display, False);
        }
    }
    return done();
}

// Closes the application as a user does, through its window's close request, and checks that it then ends by itself
// and normally: its own way out saves the plug-in's state and, in a sanitizer build, checks for leaks.
void closeAsAUserDoes(Display* display, const FoundWindow& window, ChildApp& app)
{
    closeWindow(display, window);
    const bool ended = waitWithAHandOnTheMouse(display, [&app] { return !app.running(); });
    ASSERT_TRUE(ended) << "the application did not end within 30 s of its window's close request";
    const auto status = app.exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "it ended with " << describeExit(*status);
}

// Whether the X server's keyboard focus lies in `window` (or a window inside it).
bool hasInputFocus(Display* display, Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        focus = parent == root ? 0 : parent;
    }
    return focus == window;
}

// One key pressed and released, through the X server as if from the keyboard.
void pressKey(Display* display, KeySym key)
{
    const auto code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Types lower-case letters, digits and spaces (their key symbols are their ASCII codes).
void typeText(Display* display, const std::string& text)
{
    for (const char c : text)
        pressKey(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
}

// Waits until the application has handled the X events sent to it so far. A small window of the test's, put over the
// application's window at (x, y) and taken away, leaves its magenta there and sends the application an Expose event,
// which comes after every earlier event; the magenta goes when the application paints that part again.
bool waitForTheApplicationToCatchUp(Display* display, const FoundWindow& window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window.id, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff00ff;
    // The depth and the visual (a null visual) are the root's.
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), rootX, rootY, 8, 8, 0, CopyFromParent,
                                       InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    XDestroyWindow(display, cover);
    XSync(display, False);
    return waitWithAHandOnTheMouse(display,
                                   [&]
                                   {
                                       XImage* image =
                                           XGetImage(display, window.id, x + 4, y + 4, 1, 1, AllPlanes, ZPixmap);
                                       if (image == nullptr)
                                           return false;
                                       const bool covered = nearColour(XGetPixel(image, 0, 0), 0xff00ff);
                                       XDestroyImage(image);
                                       return !covered;
                                   });
}

// Set when the X server refuses a window manager's part to WindowMapper::take.
bool redirectRefused = false;

// The part of a window manager that maps windows, played by the test on a display that has none: a program's new
// window appears only when the test maps it (its moves and resizes are made as asked), as under a manager that maps a
// new window a moment after the program asked. The part ends, and the plain window of "another application" it shows
// goes, when the object goes.
class WindowMapper
{
public:
    WindowMapper() : display(XOpenDisplay(nullptr)) {}

    ~WindowMapper()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Takes the part; false when a window manager has it.
    bool take()
    {
        if (display == nullptr)
            return false;
        redirectRefused = false;
        const auto previous = XSetErrorHandler(
            [](Display*, XErrorEvent* error)
            {
                redirectRefused = redirectRefused || error->error_code == BadAccess;
                return 0;
            });
        XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
        XSync(display, False);
        XSetErrorHandler(previous);
        return !redirectRefused;
    }

    // Shows a plain window of another application in the screen's top-left corner, away from the Standalone's.
    Window showAnotherApplication()
    {
        const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 160, 90, 0, 0, 0xffffff);
        XStoreName(display, other, "Another application");
        XMapWindow(display, other);
        XSync(display, False);
        return other;
    }

    // Answers what programs asked since the last look: moves and resizes are made and windows mapped, except a window
    // named `title` of process `owner` (when given), which stays unmapped and is returned (0 when it did not ask).
    Window answerRequests(const std::string& title = {}, pid_t owner = 0)
    {
        Window held = 0;
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureRequest)
            {
                const auto& request = event.xconfigurerequest;
                XWindowChanges changes{
                    request.x,     request.y,     request.width, request.height, request.border_width,
                    request.above, request.detail};
                XConfigureWindow(display, request.window, static_cast<unsigned int>(request.value_mask), &changes);
            }
            else if (event.type == MapRequest)
            {
                const Window window = event.xmaprequest.window;
                if (!title.empty() && isNamed(display, window, title) && ownerOf(display, window) == owner)
                    held = window;
                else
                    XMapWindow(display, window);
            }
        }
        XSync(display, False);
        return held;
    }

    // Maps a window it held.
    void map(Window window)
    {
        XMapWindow(display, window);
        XSync(display, False);
    }

    // Gives `window` the keyboard, as a manager does when the user clicks it or switches to it.
    void focus(Window window)
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    // The window that has the keyboard.
    Window focused()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

private:
    Display* const display;
};
} // namespace

namespace
{
// A start of the application: the window size stored in its settings file beforehand (empty: none) and the editor's
// size expected in its window.
struct Opening
{
    const char* name;
    std::string storedSize;
    int editorWidth;
    int editorHeight;
};

void PrintTo(const Opening& opening, std::ostream* os)
{
    *os << opening.name;
}

class StandaloneApplication : public ::testing::TestWithParam<Opening>
{
};

// The X display a test talks to and a scratch home folder for the application it starts; the display is closed and
// the folder removed when the test ends.
struct DisplayAndHome
{
    explicit DisplayAndHome(const std::string& name)
        : display(XOpenDisplay(nullptr)),
          home(std::filesystem::temp_directory_path() / ("karsvel-standalone-" + std::to_string(getpid()) + "-" + name))
    {
        std::filesystem::create_directories(home);
    }

    ~DisplayAndHome()
    {
        if (display != nullptr)
            XCloseDisplay(display);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    Display* const display;
    const std::filesystem::path home;
};

// The settings file as the plug-in writes it, holding one window size.
void storeWindowSize(const std::filesystem::path& appData, const std::string& percent)
{
    const auto folder = appData / "Application Support" / "Karsvel DSP";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Settings.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                           << "  <VALUE name=\"windowSize\" val=\"" << percent << "\"/>\n"
                                           << "</PROPERTIES>\n";
}
} // namespace

// Needs a display: scripts/test.sh runs the suite under Xvfb.
TEST_P(StandaloneApplication, StartsAndShowsTheEditorWindowAtItsSize)
{
    const auto opening = GetParam();
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";

    const DisplayAndHome scratch(opening.name);
    Display* display = scratch.display;
    const auto& home = scratch.home;
    ASSERT_NE(display, nullptr) << "cannot open the display " << displayName;
    // A failed request (a window closing under the search, a capture off the screen) shows as a failed check here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The default size follows the screen: 125 % needs a user area of at least 1620 pixels.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    if (opening.storedSize.empty() && screenWidth < 1620)
        GTEST_SKIP() << "the screen is " << screenWidth << " pixels wide; scripts/test.sh uses 1920 x 1080 x 24";

    if (!opening.storedSize.empty())
        storeWindowSize(home / "appdata", opening.storedSize);
    offerTheClosingProtocol(display);

    {
        ChildApp app(KARSVEL_STANDALONE_APP, home);
        ASSERT_TRUE(app.started()) << KARSVEL_STANDALONE_APP;

        // The window appears within a few seconds and holds the editor at its opening size: the editor's width
        // inside the Standalone's frame, its height below the title bar and notice strip.
        const auto window = waitForWindow(display, "Karsvel Tape Delay", app);
        ASSERT_TRUE(window.has_value()) << "no window named \"Karsvel Tape Delay\" appeared";
        EXPECT_GE(window->width, opening.editorWidth);
        EXPECT_LE(window->width, opening.editorWidth + 20);
        EXPECT_GE(window->height, opening.editorHeight);

        // The editor paints (within a few seconds on a busy machine): near the editor's left edge its preset strip
        // (background 0x0e0a0c) runs 54 units down, at editorHeight / 774 pixels per unit (40.5 pixels at 100 %).
        const int column = (window->width - opening.editorWidth) / 2 + 100;
        const int stripHeight = static_cast<int>(54.0 * opening.editorHeight / 774.0) - 2;
        int strip = 0;
        for (int i = 0; i < 100 && strip < stripHeight; ++i)
        {
            std::this_thread::sleep_for(100ms);
            strip = longestRunOf(display, *window, column, 0x0e0a0c);
        }
        EXPECT_GE(strip, stripHeight)
            << "the window must lie wholly on a 24-bit screen (scripts/test.sh uses 1920 x 1080 x 24)";

        // It keeps running with the editor open.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(app.running());
        EXPECT_TRUE(findWindow(display, DefaultRootWindow(display), "Karsvel Tape Delay", app.processId()).has_value());

        closeAsAUserDoes(display, *window, app);
    }
}

// Nothing stored opens by the display (125 % on the 1920-pixel test screen); a stored choice wins over it.
INSTANTIATE_TEST_SUITE_P(Sizes, StandaloneApplication,
                         ::testing::Values(Opening{"ByTheDisplay", "", 1500, 726},
                                           Opening{"Stored100", "100", 1200, 580},
                                           Opening{"Stored150", "150", 1800, 871}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

namespace
{
// The application started at 100 % on the test's X display, its editor painted: where a person's clicks and keys,
// sent through the X server's test extension, are computed from the layout (0.75 pixels per unit across, 580 / 774
// down, below the 54-unit preset bar). Needs a display: scripts/test.sh runs the suite under Xvfb.
class StandaloneAtOneHundredPercent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* displayName = std::getenv("DISPLAY");
        if (displayName == nullptr || *displayName == 0)
            GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";

        scratch = std::make_unique<DisplayAndHome>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        display = scratch->display;
        ASSERT_NE(display, nullptr) << "cannot open the display " << displayName;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST extension";
        offerTheClosingProtocol(display);

        storeWindowSize(home() / "appdata", "100");
        app = std::make_unique<ChildApp>(KARSVEL_STANDALONE_APP, home());
        ASSERT_TRUE(app->started()) << KARSVEL_STANDALONE_APP;

        window = waitForWindow(display, "Karsvel Tape Delay", *app);
        ASSERT_TRUE(window.has_value()) << "no window named \"Karsvel Tape Delay\" appeared";
        const auto editor = waitForEditor(display, *window);
        ASSERT_TRUE(editor.has_value()) << "the editor did not paint";
        std::tie(left, top) = *editor;
    }

    const std::filesystem::path& home() const { return scratch->home; }

    // The window's pixel at layout point (x, y) of the editor (y counted from the top of the preset bar).
    int pixelX(double x) const { return left + static_cast<int>(std::lround(x * across)); }
    int pixelY(double y) const { return top + static_cast<int>(std::lround(y * down)); }

    static constexpr double across = 0.75, down = 580.0 / 774.0;

    // Made first and gone last: the application ends before its home folder is removed and the display closed.
    std::unique_ptr<DisplayAndHome> scratch;
    Display* display = nullptr;
    std::unique_ptr<ChildApp> app;
    std::optional<FoundWindow> window;
    int left = 0, top = 0;
};
} // namespace

// A real click from the X server on a printed value of a knob moves the parameter: the lit print moves to the value,
// and the state the application saves when its window is closed holds it.
TEST_F(StandaloneAtOneHundredPercent, ClickOnAPrintedValueMovesTheParameter)
{
    // FEEDBACK's printed "75" (layout.json: 794.97, 267.71, 10.2 x 11.18 units).
    const int boxX = left + static_cast<int>(794.97 * across) - 2,
              boxY = top + static_cast<int>((54 + 267.71) * down) - 2;
    const int boxW = static_cast<int>(10.2 * across) + 5, boxH = static_cast<int>(11.18 * down) + 5;
    const int before = litPixels(display, *window, boxX, boxY, boxW, boxH);
    EXPECT_EQ(before, 0) << "FEEDBACK starts at 25: its 75 is not lit";

    clickAt(display, *window, pixelX(800.07), pixelY(54 + 273.3));

    // The value moves on the click's release; the print lights with the next paint.
    EXPECT_TRUE(
        waitWithAHandOnTheMouse(display, [&] { return litPixels(display, *window, boxX, boxY, boxW, boxH) >= 5; }))
        << "the printed 75 did not light";

    // Closed as a window manager closes it, the application saves its plug-in's state and ends.
    closeAsAUserDoes(display, *window, *app);
    const auto saved = karsvel::test::savedParameterValue(home().string(), "delayFeedback");
    ASSERT_TRUE(saved.has_value()) << "no saved state under " << home().string();
    EXPECT_NEAR(*saved, 75.0f, 1e-3f);
}

// SAVE on a factory preset opens the "Save preset" window with the keyboard in its name field: what is typed there,
// then Return, names the saved preset.
TEST_F(StandaloneAtOneHundredPercent, TypingInTheSavePresetWindowNamesThePreset)
{
    // The SAVE cell of the 1600-unit preset bar spans 1009 to 1067 across and its 52.6-unit band down: its middle is
    // (1038, 26) units. The application starts on the factory preset "Default", so SAVE asks for a name.
    clickAt(display, *window, pixelX(1038), pixelY(26));
    std::optional<FoundWindow> dialog;
    const auto dialogOpen = [&]
    {
        dialog = findWindow(display, DefaultRootWindow(display), "Save preset", app->processId());
        return dialog.has_value();
    };
    ASSERT_TRUE(waitWithAHandOnTheMouse(display, dialogOpen)) << "no window named \"Save preset\" appeared";

    // A user starts typing once the window is there and has the keyboard (not asserted here: the saved file below
    // is what counts).
    for (int i = 0; i < 50 && !hasInputFocus(display, dialog->id); ++i)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(200ms);
    typeText(display, "tape echo 7");
    pressKey(display, XK_Return);

    const auto saved = home() / "appdata" / "Application Support" / "Karsvel DSP" / "Presets" / "Tape Delay" /
                       "tape echo 7.karsvel-preset";
    EXPECT_TRUE(waitWithAHandOnTheMouse(display, [&saved] { return std::filesystem::is_regular_file(saved); }))
        << "no preset saved as " << saved;
    EXPECT_TRUE(waitWithAHandOnTheMouse(display, [&] { return !dialogOpen(); }))
        << "the \"Save preset\" window stayed open";
    EXPECT_FALSE(findWindow(display, DefaultRootWindow(display), "Preset", app->processId()).has_value())
        << "a failure report is open";

    closeAsAUserDoes(display, *window, *app);
}

// A click on a part of the editor that takes no keys (the faceplate's background, the preset bar's background) leaves
// no control holding them: Return then changes nothing. A click on the IN button gives it the keys: Return then flips
// it, as before. Seen on the IN lamp, lit while the effect is not bypassed, and in the state saved at the end.
TEST_F(StandaloneAtOneHundredPercent, ReturnAfterAClickOnTheBackgroundChangesNothing)
{
    // The IN button (layout.json: 624.28, 635, 40 x 40 units on the faceplate); lit, about 600 of its pixels glow.
    const int lampX = pixelX(624.28), lampY = pixelY(54 + 635);
    const int lampW = static_cast<int>(40 * across), lampH = static_cast<int>(40 * down);
    const auto lampLit = [&] { return litLampPixels(display, *window, lampX, lampY, lampW, lampH) > 300; };
    const auto lampDark = [&] { return litLampPixels(display, *window, lampX, lampY, lampW, lampH) == 0; };
    ASSERT_TRUE(waitWithAHandOnTheMouse(display, lampLit)) << "the IN lamp is not lit at the start";

    struct Spot
    {
        const char* what;
        double x, y; // layout units, y from the top of the preset bar
    };
    const Spot spots[] = {{"the faceplate's background, below DUCK", 1100, 54 + 640},
                          {"the preset bar's background, left of PRESET", 200, 26},
                          {"the faceplate's background again", 800, 54 + 180}};
    for (const auto& spot : spots)
    {
        SCOPED_TRACE(spot.what);
        clickAt(display, *window, pixelX(spot.x), pixelY(spot.y));
        pressKey(display, XK_Return);
        // The key has been handled once the application has painted after it; the lamp would then fade within half
        // a second.
        ASSERT_TRUE(waitForTheApplicationToCatchUp(display, *window, pixelX(40), pixelY(54 + 680)));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(waitForTheApplicationToCatchUp(display, *window, pixelX(40), pixelY(54 + 680)));
        EXPECT_TRUE(lampLit()) << "Return switched the effect off";
    }

    // A click on IN switches it off; Return then switches it on again.
    clickAt(display, *window, lampX + lampW / 2, lampY + lampH / 2);
    EXPECT_TRUE(waitWithAHandOnTheMouse(display, lampDark)) << "the click on IN did not switch the effect off";
    pressKey(display, XK_Return);
    EXPECT_TRUE(waitWithAHandOnTheMouse(display, lampLit)) << "Return did not flip IN back on";

    closeAsAUserDoes(display, *window, *app);
    EXPECT_EQ(karsvel::test::savedParameterValue(home().string(), "delayOn"), std::optional<float>(1.0f));
    EXPECT_EQ(karsvel::test::savedParameterValue(home().string(), "masterBypass"), std::optional<float>(0.0f));
}

// A user who moves to another application while the "Save preset" window is on its way keeps the keyboard there: the
// window, mapped once the other application has the keyboard, leaves it there. Back in the window, the user types into
// its name field.
TEST_F(StandaloneAtOneHundredPercent, TheSavePresetWindowLeavesTheKeyboardWithTheApplicationInFront)
{
    {
        WindowMapper manager;
        if (!manager.take())
            GTEST_SKIP() << "a window manager runs on this display; the test maps the windows itself on a bare display";
        const Window other = manager.showAnotherApplication();

        // SAVE on the factory preset "Default" (see TypingInTheSavePresetWindowNamesThePreset) asks for the window.
        clickAt(display, *window, pixelX(1038), pixelY(26));
        Window dialog = 0;
        ASSERT_TRUE(waitWithAHandOnTheMouse(display,
                                            [&]
                                            {
                                                dialog = manager.answerRequests("Save preset", app->processId());
                                                return dialog != 0;
                                            }))
            << "the application asked for no window named \"Save preset\"";
        // The click's handling is over: in it the window entered its modal state, where the framework itself asks
        // for the keyboard (in vain: the window is not mapped yet). The user moves away after that.
        ASSERT_TRUE(waitForTheApplicationToCatchUp(display, *window, pixelX(40), pixelY(54 + 680)))
            << "the application did not paint its window again";

        // The user moves to the other application; then the window is mapped and paints (the alert's fill, 0x263238 in
        // JUCE's dark colours, down a column near its left edge).
        manager.focus(other);
        ASSERT_EQ(manager.focused(), other);
        manager.map(dialog);
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(display, dialog, &attributes), 0);
        const FoundWindow shown{dialog, attributes.width, attributes.height};
        ASSERT_TRUE(waitWithAHandOnTheMouse(display,
                                            [&]
                                            {
                                                manager.answerRequests();
                                                return longestRunOf(display, shown, 8, 0x263238) > shown.height / 2;
                                            }))
            << "the \"Save preset\" window did not paint";

        // For the next second and a half the keyboard stays with the other application.
        Window focus = other;
        for (int i = 0; i < 30 && focus == other; ++i)
        {
            std::this_thread::sleep_for(50ms);
            manager.answerRequests();
            focus = manager.focused();
        }
        EXPECT_EQ(focus, other) << "the \"Save preset\" window took the keyboard back";

        // The user comes back to the window and types a name.
        manager.focus(dialog);
        typeText(display, "came back");
        pressKey(display, XK_Return);
        const auto saved = home() / "appdata" / "Application Support" / "Karsvel DSP" / "Presets" / "Tape Delay" /
                           "came back.karsvel-preset";
        EXPECT_TRUE(waitWithAHandOnTheMouse(display,
                                            [&]
                                            {
                                                manager.answerRequests();
                                                return std::filesystem::is_regular_file(saved);
                                            }))
            << "no preset saved as " << saved;
    }

    // The display is bare again.
    closeAsAUserDoes(display, *window, *app);
}
