// --tilt phone as the player runs it: the board, its server and the address shown as a QR code.
#pragma once
#include <memory>
#include <string>

#include "phone/PhoneBoard.h"
#include "phone/PhoneServer.h"
#include "phone/Qr.h"
#include "TiltSource.h"

namespace host {

class PhoneTilt {
public:
    PhoneTilt();
    ~PhoneTilt();
    // Starts the server and prints where a phone finds it (the addresses, a QR code of the first, the
    // certificate's fingerprint) on standard output; `feed` (External) then takes its lines from the board.
    bool start(const PhoneServerOptions& options, const std::string& program, TiltFeed& feed, std::string& error);
    // Stops listening; the board eases to level as if the phone had gone.
    void stop();
    // "phone: ..." counts for the end of the run.
    std::string summary() const;

    const PhoneBoard& board() const { return board_; }
    const QrCode& qr() const { return qr_; }
    const std::string& url() const { return url_; }

private:
    PhoneBoard board_;
    std::unique_ptr<PhoneServer> server_;
    QrCode qr_;
    std::string url_;
};

}  // namespace host
