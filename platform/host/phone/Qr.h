// QR codes (libqrencode) of the phone board's address, for the terminal and the window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct QrCode {
    int size = 0;               // modules on a side, without the quiet zone
    std::vector<uint8_t> dark;  // size * size, row by row: 1 for a dark module
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<size_t>(y * size + x)];
    }
};

// False when the text does not fit a QR code.
bool makeQr(const std::string& text, QrCode& out);

// Two modules a character (upper and lower half blocks) with a quiet zone of two. With `colours` the
// terminal is told black on white; without, light modules are the printed ones, for dark terminals.
std::string qrForTerminal(const QrCode& qr, bool colours);

}  // namespace host
