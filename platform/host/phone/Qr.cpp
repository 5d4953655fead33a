#include "phone/Qr.h"

#include <qrencode.h>

namespace host {

bool makeQr(const std::string& text, QrCode& out) {
    // Medium error correction: readable off a screen at an angle, still small for a short address.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return false;
    out.size = code->width;
    size_t n = static_cast<size_t>(code->width) * static_cast<size_t>(code->width);
    out.dark.resize(n);
    for (size_t i = 0; i < n; ++i) out.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return true;
}

std::string qrForTerminal(const QrCode& qr, bool colours) {
    constexpr int kQuiet = 2;
    std::string s;
    for (int y = -kQuiet; y < qr.size + kQuiet; y += 2) {
        if (colours) s += "\x1b[30;47m";
        for (int x = -kQuiet; x < qr.size + kQuiet; ++x) {
            bool top = qr.at(x, y), bottom = qr.at(x, y + 1);
            // Coloured: the glyph draws the dark modules in black on white. Plain: it draws the light ones.
            bool upper = colours ? top : !top, lower = colours ? bottom : !bottom;
            s += upper ? (lower ? "\u2588" : "\u2580") : (lower ? "\u2584" : " ");
        }
        if (colours) s += "\x1b[0m";
        s += '\n';
    }
    return s;
}

}  // namespace host
