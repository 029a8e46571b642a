#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace karsvel::test
{
// An https server on 127.0.0.1 with a certificate no authority vouches for: Debian's openssl (`openssl s_server -WWW`)
// in a process of its own, with a key and a self-signed certificate for 127.0.0.1 that it makes first
// (`openssl req -x509`), all in a temporary folder. It answers a GET of a path with the file of that path under its
// site folder ("HTTP/1.0 200 ok", text/plain, the connection closed after the file), so a client that checks
// certificates refuses it unless it trusts that very certificate, and one that does not check gets the file. It listens
// on a port the system picks, and logs the steps of each TLS handshake, the alerts and each file asked for. Every wait
// for openssl is bounded; the server is killed and waited for when the object goes (and by the system should the test
// program end without that).
class SelfSignedHttpsServer
{
public:
    // The path of openssl along PATH; empty when it is not installed.
    static std::string findOpenssl();

    // Files of the site: the path under it without the leading "/", and the content.
    using Files = std::vector<std::pair<std::string, std::string>>;

    // Writes the files, makes the key and certificate and starts the server with `openssl` (its path), then waits
    // until the server listens. When any of it fails, running() is false and problem() says why.
    SelfSignedHttpsServer(const std::string& openssl, const Files& files);
    ~SelfSignedHttpsServer();

    // True while the server's process runs.
    bool running();

    // What went wrong, with openssl's own output; empty when nothing did.
    const std::string& problem() const { return failure; }

    // "https://127.0.0.1:PORT"
    std::string site() const;

    // The server's certificate (PEM): a client that trusts it as an authority accepts the server.
    const juce::File& certificate() const { return certificateFile; }

    // What the server has written so far: "SSL_accept:" lines for the steps of each handshake, "SSL3 alert read:" and
    // "SSL3 alert write:" lines for the alerts, a "FILE:" line for each file asked for.
    std::string log() const;

private:
    void stop();

    juce::File folder;
    juce::File serverLog;
    juce::File certificateFile;
    int port = 0;
    pid_t server = -1;
    std::string failure;

    JUCE_DECLARE_NON_COPYABLE(SelfSignedHttpsServer)
};
} // namespace karsvel::test
