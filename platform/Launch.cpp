/*
 * Starts an external program detached from the caller. The first listed name found as an
 * executable along PATH runs through a double fork: the first child exits at once and is the only
 * process the caller waits for.
 */
#include "platform/Launch.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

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
        // Relative or empty PATH entries are skipped, so a program is never picked up from the
        // current folder.
        if (!juce::File::isAbsolutePath(folder))
            continue;
        const auto candidate = folder + "/" + name;
        if (::access(candidate.toRawUTF8(), X_OK) == 0)
            return candidate.toStdString();
    }
    return {};
}
} // namespace

bool launchDetached(std::initializer_list<const char*> programs, const std::string& argument)
{
    std::string program;
    for (const auto* name : programs)
        if (program = findProgram(name); !program.empty())
            break;
    if (program.empty())
        return false;

    // Everything the child needs is made before forking: between fork and exec only async-signal-safe calls.
    std::string text = argument;
    std::vector<char*> argv{program.data(), text.data(), nullptr};

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // Only the grandchild execs, and the first child exits with 0 either way. The result
        // therefore reflects that child's exit, not whether the program itself started.
        if (::fork() == 0)
        {
            ::setsid();
            ::close_range(3, ~0u, 0);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(0);
    }

    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#else
bool launchDetached(std::initializer_list<const char*>, const std::string&)
{
    return false;
}
#endif
} // namespace karsvel::platform
