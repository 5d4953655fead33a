/*
 * Joins a phone's tilt readings to the player's feed: the server fills the board, and the feed
 * pulls from the board through a callback. start() brings the server up first, because the
 * address, QR code and certificate lines it prints all come from the running server. stop() may
 * run more than once, as the destructor calls it too.
 */
#include "phone/PhoneTilt.h"

#include <unistd.h>

#include <cstdio>

namespace host {

PhoneTilt::PhoneTilt() : server_(std::make_unique<PhoneServer>(board_)) {}
PhoneTilt::~PhoneTilt() { stop(); }

bool PhoneTilt::start(const PhoneServerOptions& options, const std::string& program, TiltFeed& feed,
                      std::string& error) {
    if (!server_->start(options, error)) return false;
    const auto& urls = server_->urls();
    url_ = urls.front();
    if (!makeQr(url_, qr_)) {
        error = "--tilt phone: the address does not fit a QR code";
        return false;
    }
    PhoneBoard* board = &board_;
    // The feed keeps a bare pointer to board_, so it must not ask for a reading once this object
    // is gone.
    feed.setSource([board](uint32_t ms) { return board->readingAt(ms); });

    std::printf("%s: phone board: open %s on a phone on the same network%s\n", program.c_str(), url_.c_str(),
                urls.size() > 1 ? " (or, on another network of this machine:" : "");
    // With three URLs the first is in the sentence above, and the closing bracket follows the
    // third.
    for (size_t i = 1; i < urls.size(); ++i) std::printf("    %s%s\n", urls[i].c_str(), i + 1 == urls.size() ? ")" : "");
    std::printf("%s", qrForTerminal(qr_, ::isatty(STDOUT_FILENO) != 0).c_str());
    std::printf("%s: the server listens only while this runs and wants the token in the address. Its certificate\n"
                "    is the player's own (%s%s): the phone's browser warns once; accept it after comparing\n"
                "    its SHA-256 fingerprint with %s\n",
                program.c_str(), server_->certPath().c_str(), server_->certMade() ? ", made now" : "",
                server_->fingerprint().c_str());
    if (!server_->certRemade().empty()) std::printf("%s: %s\n", program.c_str(), server_->certRemade().c_str());
    // Output to a pipe or file is buffered, so without this the address could stay unseen while
    // the player runs.
    std::fflush(stdout);
    return true;
}

void PhoneTilt::stop() {
    // The server goes first, so that no connection can feed the board after it is disconnected.
    if (server_) server_->stop();
    board_.disconnect();
}

std::string PhoneTilt::summary() const {
    PhoneBoard::Stats s = board_.stats();
    char text[256];
    std::snprintf(text, sizeof text,
                  "phone: %llu readings taken, %llu dropped (%llu malformed, %llu out of range), %llu connection%s, "
                  "%llu second phone%s refused",
                  static_cast<unsigned long long>(s.readings),
                  static_cast<unsigned long long>(s.malformed + s.outOfRange),
                  static_cast<unsigned long long>(s.malformed), static_cast<unsigned long long>(s.outOfRange),
                  static_cast<unsigned long long>(s.connections), s.connections == 1 ? "" : "s",
                  static_cast<unsigned long long>(s.refused), s.refused == 1 ? "" : "s");
    return text;
}

}  // namespace host
