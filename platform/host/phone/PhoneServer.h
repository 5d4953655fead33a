// The phone board's server: HTTPS and a WebSocket (libwebsockets, TLS with the player's own
// certificate) on the local network, serving the phone page and taking its readings into a PhoneBoard.
// It listens only from start() to stop(), on its own thread. Every request must carry the session's
// random token in its path ("/TOKEN/" for the page, "/TOKEN/ws" for the socket); others get 404.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "phone/PhoneBoard.h"

namespace host {

constexpr int kDefaultPhonePort = 8443;

struct PhoneServerOptions {
    std::vector<std::string> addresses;  // IPv4 addresses to listen on; empty: every one this machine has on
                                         // a network (loopback excluded)
    int port = kDefaultPhonePort;        // 0: any free port
    std::string certDir;                 // where the certificate lives (configDirectory() when empty); it may
                                         // be made, the folder that holds it must be there
};

class PhoneServer {
public:
    explicit PhoneServer(PhoneBoard& board);
    ~PhoneServer();
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;

    bool start(const PhoneServerOptions& options, std::string& error);
    void stop();

    const std::vector<std::string>& urls() const;  // one for each address listened on
    std::string fingerprint() const;               // the certificate's SHA-256
    std::string certPath() const;
    bool certMade() const;                          // the certificate was made by this start
    std::string certRemade() const;                 // why a key that was there was made again, if it was

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// At most this many connections at once (the phone's socket, its page's requests, a second phone being
// told why not); others wait in the kernel's queue until one closes. A connection that has not become
// the phone's socket is closed kPhoneHandshakeSeconds after it opened, whatever it sends meanwhile; the
// phone's, after kPhoneSilentSeconds without a message.
constexpr int kPhoneMaxConnections = 8;
constexpr int kPhoneHandshakeSeconds = 5;
constexpr int kPhoneSilentSeconds = 5;

// The server's log with repeats held back: a line is printed when it differs from the one before, and a
// line repeated is counted, the count printed at most once a second.
class LogLimiter {
public:
    // What to print for `line` (ending in a newline) at `ms`: empty while it is held back.
    std::string take(const std::string& line, uint64_t ms);
    // What is still held back, to print at the end.
    std::string flush();

private:
    std::string last_;
    uint64_t printedMs_ = 0, held_ = 0;
};

// The machine's IPv4 addresses on a network: up, not loopback (or with it, for checking a given address).
std::vector<std::string> networkAddresses(bool withLoopback = false);

}  // namespace host
