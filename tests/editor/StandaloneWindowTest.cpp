// Starts the built Standalone application on the test's X display and looks for its window. Kept free of JUCE's
// headers: it talks to Xlib directly, whose macros clash with JUCE's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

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

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    bool running()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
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
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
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

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "cannot open the display " << displayName;
    // A failed request (a window closing under the search, a capture off the screen) shows as a failed check here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The default size follows the screen: 125 % needs a user area of at least 1620 pixels.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    if (opening.storedSize.empty() && screenWidth < 1620)
        GTEST_SKIP() << "the screen is " << screenWidth << " pixels wide; scripts/test.sh uses 1920 x 1080 x 24";

    const auto home = std::filesystem::temp_directory_path() /
                      ("karsvel-standalone-" + std::to_string(getpid()) + "-" + opening.name);
    std::filesystem::create_directories(home);
    struct Cleanup
    {
        Display* display;
        std::filesystem::path home;
        ~Cleanup()
        {
            XCloseDisplay(display);
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    } cleanup{display, home};

    if (!opening.storedSize.empty())
        storeWindowSize(home / "appdata", opening.storedSize);

    {
        ChildApp app(KARSVEL_STANDALONE_APP, home);
        ASSERT_TRUE(app.started()) << KARSVEL_STANDALONE_APP;

        // The window appears within a few seconds and holds the editor at its opening size: the editor's width
        // inside the Standalone's frame, its height below the title bar and notice strip.
        std::optional<FoundWindow> window;
        for (int i = 0; i < 100 && !window && app.running(); ++i)
        {
            std::this_thread::sleep_for(100ms);
            window = findWindow(display, DefaultRootWindow(display), "Karsvel Tape Delay", app.processId());
        }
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

        app.end();
        EXPECT_FALSE(app.running());
    }
}

// Nothing stored opens by the display (125 % on the 1920-pixel test screen); a stored choice wins over it.
INSTANTIATE_TEST_SUITE_P(Sizes, StandaloneApplication,
                         ::testing::Values(Opening{"ByTheDisplay", "", 1500, 726},
                                           Opening{"Stored100", "100", 1200, 580},
                                           Opening{"Stored150", "150", 1800, 871}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
