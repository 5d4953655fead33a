// Writing scripts: session lines, and outside bytes as messages may show them.
#include "Script.h"

namespace replay {

std::string escapeBytes(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        // A trailing space would be invisible but is still a byte; hex keeps it obvious.
        else if (c > ' ' && c < 127) out += ch;
        else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence of a printable character at the start of `s`, or 0.
std::size_t printableUtf8(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || s.size() < n) return 0;
    uint32_t cp = c & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i) & 0x3Fu);
    }
    bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    bool c1 = cp >= 0x80 && cp < 0xA0;  // the 8-bit controls, CSI among them
    if (overlong || c1 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return 0;
    return n;
}

}  // namespace

std::string shown(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= ' ' && c < 127) {
            out += bytes[i++];
        } else if (std::size_t n = c >= 0x80 ? printableUtf8(bytes.substr(i)) : 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else if (c == '\n') out += "\\n";
            else out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            ++i;
        }
    }
    return out;
}

std::string headerLine(std::string_view program, uint32_t seed, uint64_t frames, bool consoleRng) {
    // A header that names no toy leaves the key out: an empty program= is refused by the reader.
    std::string out = "#";
    if (!program.empty()) out.append(" program=").append(program);
    out.append(" seed=").append(std::to_string(seed)).append(" frames=").append(std::to_string(frames));
    if (consoleRng) out += " rng=console";
    return out + "\n";
}

std::string buttonLine(uint64_t frame, bool press, uint8_t button) {
    return std::to_string(frame) + (press ? " press " : " release ") + std::string(buttonName(button)) + "\n";
}

std::string serialLine(uint64_t frame, std::string_view bytes) {
    return std::to_string(frame) + " serial " + escapeBytes(bytes) + "\n";
}

}  // namespace replay
