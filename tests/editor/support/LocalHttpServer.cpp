#include "editor/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace karsvel::test
{
namespace
{
// How long one wait for the socket lasts before the stop request is looked at again.
constexpr int pollMs = 20;

// Largest request head read; a client that sends more is answered all the same.
constexpr std::size_t maxHeadBytes = 16 * 1024;

// A timeout and a poll error both give false; callers loop back and look at stop again.
bool waitFor(int socket, short events)
{
    pollfd entry{socket, events, 0};
    return ::poll(&entry, 1, pollMs) > 0;
}

// Sends everything unless the client goes or the server stops; never raises SIGPIPE.
bool sendAll(int socket, const std::string& data, const std::atomic<bool>& stop)
{
    std::size_t sent = 0;
    while (sent < data.size())
    {
        if (stop.load())
            return false;
        // A socket not yet writable stalls the send without failing it.
        if (!waitFor(socket, POLLOUT))
            continue;
        const auto n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes or a real error means the client is gone, so the caller stops sending.
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Unlisted codes get the placeholder; for example, reply(418, "x") sends "HTTP/1.1 418 Status".
const char* reasonFor(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

LocalHttpServer::LocalHttpServer()
{
    // If the socket cannot be made, listening() stays false and no thread starts.
    listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
        return;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenSocket, 8) != 0 ||
        ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(listenSocket);
        listenSocket = -1;
        return;
    }
    boundPort = ntohs(address.sin_port);
    // The thread starts last, once listenSocket and boundPort are set, because serve() reads them
    // without the lock.
    thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The serving thread sees stop in its wait loops and returns. The listener is closed only
    // after the join, when nothing can poll it.
    stop = true;
    if (thread.joinable())
        thread.join();
    if (listenSocket >= 0)
        ::close(listenSocket);
}

std::string LocalHttpServer::site() const
{
    return "http://127.0.0.1:" + std::to_string(boundPort);
}

std::string LocalHttpServer::tlsSite() const
{
    // Only the scheme differs from site(); the listener behind it is the same plain one.
    return "https://127.0.0.1:" + std::to_string(boundPort);
}

void LocalHttpServer::reply(int newStatus, const std::string& newBody)
{
    const std::scoped_lock guard(lock);
    mode = Answer::reply;
    status = newStatus;
    body = newBody;
}

// For example, body "abc" with length 10 leaves the client short by 7 bytes when the connection
// closes.
void LocalHttpServer::replyCut(const std::string& newBody, std::size_t length)
{
    const std::scoped_lock guard(lock);
    mode = Answer::cut;
    status = 200;
    body = newBody;
    announcedLength = length;
}

void LocalHttpServer::replyEndlessly(const std::string& head)
{
    const std::scoped_lock guard(lock);
    mode = Answer::endless;
    status = 200;
    body = head;
}

void LocalHttpServer::replyTrickling(const std::string& head)
{
    const std::scoped_lock guard(lock);
    mode = Answer::trickle;
    status = 200;
    body = head;
}

void LocalHttpServer::staySilent()
{
    const std::scoped_lock guard(lock);
    mode = Answer::silence;
}

// The redirect stays in force under any later mode; an empty fromPath turns it off, since answer()
// checks for emptiness.
void LocalHttpServer::redirect(const std::string& fromPath, int newStatus, const std::string& location)
{
    const std::scoped_lock guard(lock);
    redirectedPath = fromPath;
    redirectStatus = newStatus;
    redirectLocation = location;
}

std::string LocalHttpServer::lastPath() const
{
    const std::scoped_lock guard(lock);
    return path;
}

bool LocalHttpServer::waitForConnections(int count, int timeoutMs)
{
    std::unique_lock guard(lock);
    // Both counters rise under this lock before notify_all, so a wake-up between the predicate
    // check and the wait cannot be lost.
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return connectionCount.load() >= count; });
}

bool LocalHttpServer::waitForRequests(int count, int timeoutMs)
{
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return requestCount.load() >= count; });
}

void LocalHttpServer::serve()
{
    while (!stop.load())
    {
        if (!waitFor(listenSocket, POLLIN))
            continue;
        const int connection = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        {
            const std::scoped_lock guard(lock);
            ++connectionCount;
        }
        arrived.notify_all();
        // No further connection is accepted until this one is answered and closed.
        answer(connection);
        ::close(connection);
    }
}

bool LocalHttpServer::readRequestHead(int connection, std::string& head)
{
    char buffer[1024];
    // Reading stops at the blank line or at maxHeadBytes; reaching the limit still counts as a
    // head, so the request is answered.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < maxHeadBytes)
    {
        if (stop.load())
            return false;
        if (!waitFor(connection, POLLIN))
            continue;
        const auto n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A client that closes before its head ends is neither counted as a request nor answered.
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void LocalHttpServer::answer(int connection)
{
    std::string head;
    if (!readRequestHead(connection, head))
        return;

    Answer answerWith;
    int answerStatus;
    std::string answerBody;
    std::size_t answerLength;
    std::string location;
    {
        const std::scoped_lock guard(lock);
        // "GET /path HTTP/1.1"
        const auto firstSpace = head.find(' ');
        const auto secondSpace = head.find(' ', firstSpace + 1);
        // For example, "GET /a/b HTTP/1.1" gives "/a/b"; a head without two spaces gives an empty
        // path.
        path = firstSpace == std::string::npos || secondSpace == std::string::npos
                   ? std::string()
                   : head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        ++requestCount;
        answerWith = mode;
        answerStatus = status;
        answerBody = body;
        answerLength = announcedLength;
        // The redirect overrides every mode, silence included.
        if (!redirectedPath.empty() && path == redirectedPath)
        {
            answerWith = Answer::reply;
            answerStatus = redirectStatus;
            answerBody = "Moved\n";
            location = "Location: " + redirectLocation + "\r\n";
        }
    }
    // Waiters are woken after the lock is released, with the request already counted.
    arrived.notify_all();

    const auto statusLine = "HTTP/1.1 " + std::to_string(answerStatus) + " " + reasonFor(answerStatus) + "\r\n";
    switch (answerWith)
    {
    case Answer::reply:
        sendAll(connection,
                statusLine + location + "Content-Type: text/plain\r\nContent-Length: " +
                    std::to_string(answerBody.size()) + "\r\nConnection: close\r\n\r\n" + answerBody,
                stop);
        break;

    case Answer::cut:
        sendAll(connection,
                statusLine + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(answerLength) +
                    "\r\nConnection: close\r\n\r\n" + answerBody,
                stop);
        break;

    case Answer::trickle:
    {
        if (!sendAll(connection, statusLine + "Content-Type: text/plain\r\nConnection: close\r\n\r\n" + answerBody,
                     stop))
            break;
        // One byte a second; a client that went away makes a send fail.
        for (;;)
        {
            // The one-second pause is taken in pollMs steps, so stopping does not wait out the
            // whole second.
            for (int waited = 0; waited < 1000 && !stop.load(); waited += pollMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            if (!sendAll(connection, ".", stop))
                break;
        }
        break;
    }

    case Answer::endless:
    {
        if (!sendAll(connection,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + answerBody, stop))
            break;
        // Each filler line is 64 bytes: 19 of text, 44 dots and a newline.
        const std::string filler = "Karsvel Filler 0.0 " + std::string(44, '.') + "\n";
        while (sendAll(connection, filler, stop))
        {
        }
        break;
    }

    case Answer::silence:
    {
        // Read whatever comes until the client closes the connection.
        char buffer[256];
        while (!stop.load())
        {
            if (!waitFor(connection, POLLIN))
                continue;
            const auto n = ::recv(connection, buffer, sizeof(buffer), 0);
            // A signal interruption only retries; any data that arrives is read and thrown away.
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        break;
    }
    }
}
} // namespace karsvel::test
