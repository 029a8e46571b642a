#include "platform/FileBrowser.h"

#if JUCE_LINUX || JUCE_BSD
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>
#endif

namespace karsvel::platform
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The full path of an executable program found along PATH; empty when there is none.
std::string findProgram(const char* name)
{
    const auto path = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/local/bin:/usr/bin:/bin");
    for (const auto& folder : juce::StringArray::fromTokens(path, ":", ""))
    {
        if (!juce::File::isAbsolutePath(folder))
            continue;
        const auto candidate = folder + "/" + name;
        if (::access(candidate.toRawUTF8(), X_OK) == 0)
            return candidate.toStdString();
    }
    return {};
}
} // namespace

bool revealInFileBrowser(const juce::File& folder)
{
    const auto shown = folder.isDirectory() ? folder : folder.getParentDirectory();
    if (!shown.isDirectory())
        return false;

    auto program = findProgram("xdg-open");
    if (program.empty())
        return false;

    // Everything the child needs is made before forking: between fork and exec only async-signal-safe calls.
    std::string argument = shown.getFullPathName().toStdString();
    std::vector<char*> argv{program.data(), argument.data(), nullptr};

    // Started through an intermediate child that exits at once, so the browser becomes a child of init, which reaps
    // it: the host is left neither waiting nor holding a finished process.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        if (::fork() == 0)
        {
            ::setsid();
            // The browser gets none of the host's open files (audio devices, sockets, project files).
            ::close_range(3, ~0u, 0);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(0);
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#else
bool revealInFileBrowser(const juce::File& folder)
{
    folder.revealToUser();
    return true;
}
#endif
} // namespace karsvel::platform
