// Starts the built Standalone application on the test's X display and looks for its window. Kept free of JUCE's
// headers: it talks to Xlib directly, whose macros clash with JUCE's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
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

// A viewable window named `title` anywhere below `window`.
std::optional<FoundWindow> findWindow(Display* display, Window window, const std::string& title)
{
    XWindowAttributes attributes;
    if (isNamed(display, window, title) && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable)
        return FoundWindow{window, attributes.width, attributes.height};

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<FoundWindow> found;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(display, children[i], title);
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
        std::vector<std::string> settings{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "KARSVEL_APPDATA_ROOT=" + (home / "appdata").string()};
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            const auto key = entry.substr(0, entry.find('=') + 1);
            if (key != "HOME=" && key != "XDG_CONFIG_HOME=" && key != "KARSVEL_APPDATA_ROOT=")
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

// Needs a display: scripts/test.sh runs the suite under Xvfb.
TEST(StandaloneApplication, StartsAndShowsTheEditorWindow)
{
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "cannot open the display " << displayName;
    // A failed request (a window closing under the search, a capture off the screen) shows as a failed check here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    const auto home = std::filesystem::temp_directory_path() / ("karsvel-standalone-" + std::to_string(getpid()));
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

    {
        ChildApp app(KARSVEL_STANDALONE_APP, home);
        ASSERT_TRUE(app.started()) << KARSVEL_STANDALONE_APP;

        // The window appears within a few seconds and holds the editor at its opening size: 1200 pixels wide inside
        // the Standalone's frame, 580 high below its title bar and notice strip.
        std::optional<FoundWindow> window;
        for (int i = 0; i < 100 && !window && app.running(); ++i)
        {
            std::this_thread::sleep_for(100ms);
            window = findWindow(display, DefaultRootWindow(display), "Karsvel Tape Delay");
        }
        ASSERT_TRUE(window.has_value()) << "no window named \"Karsvel Tape Delay\" appeared";
        EXPECT_GE(window->width, 1200);
        EXPECT_LE(window->width, 1220);
        EXPECT_GE(window->height, 580);

        // The editor paints (within a few seconds on a busy machine): 100 pixels in from the editor's left edge, its
        // preset strip (background 0x0e0a0c) runs about 40 pixels down (54 units at 0.7494 pixels per unit).
        const int column = window->width / 2 - 500;
        int strip = 0;
        for (int i = 0; i < 100 && strip < 38; ++i)
        {
            std::this_thread::sleep_for(100ms);
            strip = longestRunOf(display, *window, column, 0x0e0a0c);
        }
        EXPECT_GE(strip, 38) << "the window must lie wholly on a 24-bit screen (scripts/test.sh uses 1920 x 1080 x 24)";

        // It keeps running with the editor open.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(app.running());
        EXPECT_TRUE(findWindow(display, DefaultRootWindow(display), "Karsvel Tape Delay").has_value());

        app.end();
        EXPECT_FALSE(app.running());
    }
}
