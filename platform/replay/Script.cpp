#include "Script.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace replay {

namespace {
const char* const kButtons[] = {"left", "up", "right", "down", "a", "b", "c"};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& text, std::string& out, std::string& what) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) {
            what = "escape '\\' at the end of the line";
            return false;
        }
        switch (text[i]) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    what = "escape '\\x' needs two hex digits";
                    return false;
                }
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                what = std::string("unknown escape '\\") + text[i] + "'";
                return false;
        }
    }
    return true;
}

// "key=value" words of a header comment; unknown keys are left alone.
void readHeader(const std::string& line, Script& out) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        char* end = nullptr;
        if (key == "program") {
            out.program = value;
        } else if (key == "seed") {
            unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (*end == 0 && !value.empty() && v <= 0xFFFFFFFFull) out.seed = static_cast<uint32_t>(v);
        } else if (key == "rng") {
            out.rng = value;
        } else if (key == "frames") {
            unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (*end == 0 && !value.empty()) out.frames = v;
        }
    }
}
}  // namespace

bool unescapeBytes(const std::string& text, std::string& out, std::string& what) {
    return unescape(text, out, what);
}

const char* buttonName(uint8_t button) { return button < 7 ? kButtons[button] : "?"; }

int buttonIndex(const std::string& name) {
    for (int i = 0; i < 7; ++i)
        if (name == kButtons[i]) return i;
    return -1;
}

std::string escapeBytes(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        // A trailing space would be invisible but is still a byte; hex keeps it obvious.
        else if (c > ' ' && c < 127) out += static_cast<char>(c);
        else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool parseScript(std::istream& in, const std::string& name, Script& out, std::string& error) {
    out = Script{};
    std::string line;
    bool headerSeen = false;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto fail = [&](const std::string& what) {
            error = name + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos) continue;
        if (line[p] == '#') {
            if (!headerSeen && line.find("program=") != std::string::npos) {
                readHeader(line.substr(p + 1), out);
                headerSeen = true;
            }
            continue;
        }
        if (line[p] == '-') return fail("negative frame number");
        if (!std::isdigit(static_cast<unsigned char>(line[p]))) return fail("expected a frame number");
        size_t q = p;
        while (q < line.size() && std::isdigit(static_cast<unsigned char>(line[q]))) ++q;
        if (q - p > 18) return fail("frame number too large");
        ScriptEvent ev;
        ev.frame = std::strtoull(line.substr(p, q - p).c_str(), nullptr, 10);
        if (q < line.size() && line[q] != ' ' && line[q] != '\t') return fail("expected a frame number");
        size_t a = line.find_first_not_of(" \t", q);
        if (a == std::string::npos) return fail("missing action (press, release or serial)");
        size_t b = line.find_first_of(" \t", a);
        std::string action = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
        if (action == "serial") {
            ev.kind = ScriptEvent::Serial;
            // The bytes are the rest of the line after exactly one space, taken as they stand.
            std::string rest = b == std::string::npos ? "" : line.substr(b + 1);
            std::string what;
            if (!unescape(rest, ev.bytes, what)) return fail(what);
        } else if (action == "press" || action == "release") {
            ev.kind = action == "press" ? ScriptEvent::Press : ScriptEvent::Release;
            std::istringstream words(b == std::string::npos ? "" : line.substr(b));
            std::string button, extra;
            if (!(words >> button)) return fail("missing button after '" + action + "'");
            int index = buttonIndex(button);
            if (index < 0) return fail("unknown button '" + button + "' (left up right down a b c)");
            if (words >> extra) return fail("unexpected '" + extra + "' after the button");
            ev.button = static_cast<uint8_t>(index);
        } else {
            return fail("unknown action '" + action + "' (press, release or serial)");
        }
        out.events.push_back(std::move(ev));
    }
    if (in.bad()) {
        error = name + ": read error";
        return false;
    }
    return true;
}

}  // namespace replay
