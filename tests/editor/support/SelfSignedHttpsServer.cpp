#include "editor/support/SelfSignedHttpsServer.h"

#include "platform/ScratchFolder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace karsvel::test
{
namespace
{
// Bounds of the waits for openssl: making the key and certificate (an EC key takes milliseconds) and the server's
// start until it listens.
constexpr int makeBoundMs = 30000;
constexpr int listenBoundMs = 10000;

// The port the server reports in its output once it listens ("ACCEPT 127.0.0.1:PORT"); 0 before.
int reportedPort(const juce::File& log)
{
    const juce::String prefix("ACCEPT 127.0.0.1:");
    for (const auto& line : juce::StringArray::fromLines(log.loadFileAsString()))
        if (line.startsWith(prefix) && line.substring(prefix.length()).trim().containsOnly("0123456789"))
            return juce::jlimit(0, 65535, line.substring(prefix.length()).getIntValue());
    return 0;
}

// Starts `arguments` (the first the program's path) in `folder` with nothing on its input and its output and errors
// appended to `log`; -1 when it could not be started. The system kills it when the thread that started it ends (the
// test program's main thread), so it never outlives the tests.
pid_t startIn(const juce::File& folder, const std::vector<std::string>& arguments, const juce::File& log)
{
    // Everything the child needs is made before the fork: after it, only calls that are safe in a child of a
    // process with threads.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto folderPath = folder.getFullPathName().toStdString();
    const auto logPath = log.getFullPathName().toStdString();
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child != 0)
        return child;

    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (input < 0 || output < 0 || ::chdir(folderPath.c_str()) != 0 || ::dup2(input, STDIN_FILENO) < 0 ||
        ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits at most timeoutMs for the process to end: its wait status then, nothing while it runs.
std::optional<int> waitForEnd(pid_t process, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int status = 0;
        const auto ended = ::waitpid(process, &status, WNOHANG);
        if (ended == process)
            return status;
        if (ended < 0 && errno != EINTR)
            return -1; // not a child of ours (any more)
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void killAndWait(pid_t process)
{
    ::kill(process, SIGKILL);
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

std::string SelfSignedHttpsServer::findOpenssl()
{
    const char* path = std::getenv("PATH");
    juce::StringArray folders;
    folders.addTokens(path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (const auto& candidate : folders)
    {
        const auto program =
            juce::File::isAbsolutePath(candidate) ? juce::File(candidate).getChildFile("openssl") : juce::File();
        if (program.existsAsFile() && ::access(program.getFullPathName().toRawUTF8(), X_OK) == 0)
            return program.getFullPathName().toStdString();
    }
    return {};
}

SelfSignedHttpsServer::SelfSignedHttpsServer(const std::string& openssl, const Files& files)
    : folder(platform::makeScratchFolder("karsvel-https-site"))
{
    if (folder == juce::File())
    {
        failure = "no temporary folder";
        return;
    }

    // The key and certificate lie beside the site, out of the server's reach (it serves no path with "..").
    const auto site = folder.getChildFile("site");
    const auto tls = folder.getChildFile("tls");
    for (const auto& [path, content] : files)
    {
        const auto file = site.getChildFile(path);
        if (!file.getParentDirectory().createDirectory() || !file.replaceWithData(content.data(), content.size()))
        {
            failure = "could not write " + file.getFullPathName().toStdString();
            return;
        }
    }
    if (!tls.createDirectory())
    {
        failure = "could not make " + tls.getFullPathName().toStdString();
        return;
    }
    const auto key = tls.getChildFile("key.pem").getFullPathName().toStdString();
    certificateFile = tls.getChildFile("certificate.pem");
    const auto certificate = certificateFile.getFullPathName().toStdString();
    const auto makerLog = tls.getChildFile("req.log");
    serverLog = tls.getChildFile("s_server.log");
    const auto output = [](const juce::File& log) { return log.loadFileAsString().trim().toStdString(); };

    // For 127.0.0.1 by name and address, so that only the missing authority makes it untrusted.
    const auto maker = startIn(tls,
                               {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                                "-addext", "subjectAltName=IP:127.0.0.1"},
                               makerLog);
    if (maker < 0)
    {
        failure = "could not start openssl";
        return;
    }
    const auto made = waitForEnd(maker, makeBoundMs);
    if (!made)
    {
        killAndWait(maker);
        failure = "openssl req did not end within " + std::to_string(makeBoundMs) + " ms: " + output(makerLog);
        return;
    }
    if (!WIFEXITED(*made) || WEXITSTATUS(*made) != 0)
    {
        failure = "openssl req failed: " + output(makerLog);
        return;
    }

    // On port 0 the system gives the server a free port (so no other process can hold it), which the server reports
    // once it listens.
    server = startIn(
        site, {openssl, "s_server", "-accept", "127.0.0.1:0", "-key", key, "-cert", certificate, "-WWW", "-state"},
        serverLog);
    if (server < 0)
    {
        failure = "could not start openssl s_server";
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(listenBoundMs);
    while (running() && (port = reportedPort(serverLog)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (port > 0 && running())
        return;
    failure = running() ? "openssl s_server did not report a port it listens on within " +
                              std::to_string(listenBoundMs) + " ms: " + output(serverLog)
                        : "openssl s_server ended: " + output(serverLog);
    stop();
}

SelfSignedHttpsServer::~SelfSignedHttpsServer()
{
    stop();
    if (folder != juce::File())
        folder.deleteRecursively();
}

bool SelfSignedHttpsServer::running()
{
    if (server <= 0)
        return false;
    if (waitForEnd(server, 0))
        server = -1;
    return server > 0;
}

std::string SelfSignedHttpsServer::site() const
{
    return "https://127.0.0.1:" + std::to_string(port);
}

std::string SelfSignedHttpsServer::log() const
{
    return serverLog.loadFileAsString().toStdString();
}

void SelfSignedHttpsServer::stop()
{
    if (server > 0)
        killAndWait(server);
    server = -1;
}
} // namespace karsvel::test
