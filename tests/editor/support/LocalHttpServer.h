#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace karsvel::test
{
// A small HTTP server on 127.0.0.1 inside the test process, on a port the system picks, answering one connection at
// a time on a thread of its own. It counts the requests it receives and answers each as told last: a reply with a
// status and a body, a body that never ends, or nothing at all (it holds the connection open and stays silent until
// the client goes). It never reaches anything outside the machine.
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    bool listening() const { return listenSocket >= 0; }
    int port() const { return boundPort; }

    // "http://127.0.0.1:PORT"
    std::string site() const;

    // Every following request gets this status and body (Content-Length set, connection closed).
    void reply(int status, const std::string& body);

    // Every following request gets a 200 reply whose body starts with `head` and then runs on for as long as the
    // client reads.
    void replyEndlessly(const std::string& head);

    // Every following request is read and never answered.
    void staySilent();

    int requests() const { return requestCount.load(); }
    std::string lastPath() const;

    // Waits (at most timeoutMs) until at least `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs);

private:
    enum class Answer
    {
        reply,
        endless,
        silence
    };

    void serve();
    void answer(int connection);
    bool readRequestHead(int connection, std::string& head);

    int listenSocket = -1;
    int boundPort = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> requestCount{0};

    mutable std::mutex lock;
    std::condition_variable requestArrived;
    Answer mode = Answer::reply;
    int status = 404;
    std::string body;
    std::string path;

    std::thread thread;
};
} // namespace karsvel::test
