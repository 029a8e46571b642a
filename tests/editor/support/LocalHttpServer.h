#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace karsvel::test
{
// A small HTTP server on 127.0.0.1 inside the test process, on a port the system picks, answering one connection at
// a time on a thread of its own. It counts the connections it accepts and the requests it receives and answers each
// request as told last: a reply with a status and a body, a reply cut short, a body that never ends, a body that
// trickles, or nothing at all (it holds the connection open and stays silent until the client goes); a request for
// one chosen path can be redirected instead. It speaks no TLS: a client that takes it for an https site waits in its
// handshake. It never reaches anything outside the machine.
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    bool listening() const { return listenSocket >= 0; }
    int port() const { return boundPort; }

    // "http://127.0.0.1:PORT"
    std::string site() const;

    // "https://127.0.0.1:PORT": the same listener taken for an https site.
    std::string tlsSite() const;

    // Every following request gets this status and body (Content-Length set, connection closed).
    void reply(int status, const std::string& body);

    // Every following request gets a 200 reply that announces a Content-Length of announcedLength but sends only
    // `body` (shorter) and closes the connection.
    void replyCut(const std::string& body, std::size_t announcedLength);

    // Every following request gets a 200 reply whose body starts with `head` and then runs on for as long as the
    // client reads.
    void replyEndlessly(const std::string& head);

    // Every following request gets a 200 reply without a Content-Length whose body starts with `head` and then goes
    // on with one byte a second for as long as the client stays.
    void replyTrickling(const std::string& head);

    // Every following request is read and never answered.
    void staySilent();

    // From now on a request for `path` gets `status` with a Location header of `location` (and a short body)
    // instead of the answer above; other paths still get that answer.
    void redirect(const std::string& path, int status, const std::string& location);

    int connections() const { return connectionCount.load(); }
    int requests() const { return requestCount.load(); }
    std::string lastPath() const;

    // Waits (at most timeoutMs) until at least `count` connections have been accepted.
    bool waitForConnections(int count, int timeoutMs);

    // Waits (at most timeoutMs) until at least `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs);

private:
    enum class Answer
    {
        reply,
        cut,
        endless,
        trickle,
        silence
    };

    void serve();
    void answer(int connection);
    bool readRequestHead(int connection, std::string& head);

    int listenSocket = -1;
    int boundPort = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connectionCount{0};
    std::atomic<int> requestCount{0};

    mutable std::mutex lock;
    std::condition_variable arrived; // a connection or a request
    Answer mode = Answer::reply;
    int status = 404;
    std::string body;
    std::size_t announcedLength = 0;
    std::string redirectedPath;
    int redirectStatus = 0;
    std::string redirectLocation;
    std::string path;

    std::thread thread;
};
} // namespace karsvel::test
