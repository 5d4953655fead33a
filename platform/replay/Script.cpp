#include "Script.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace replay {

namespace {

constexpr std::string_view kBlanks = " \t";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole of `text` as a decimal number up to `max`: no sign, no blanks, leading zeros allowed.
bool readNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty() || !isDigit(text.front())) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value <= max;
}

std::string_view nextWord(std::string_view& rest) {
    std::size_t a = rest.find_first_not_of(kBlanks);
    if (a == std::string_view::npos) {
        rest = {};
        return {};
    }
    std::size_t b = rest.find_first_of(kBlanks, a);
    std::string_view word = rest.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
    rest = b == std::string_view::npos ? std::string_view{} : rest.substr(b);
    return word;
}

// "key=value" words of the header comment; unknown keys and other words are left alone.
bool readHeader(std::string_view line, Script& out, std::string& what) {
    for (std::string_view rest = line, word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
        std::size_t eq = word.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
        uint64_t n = 0;
        if (key == "program") {
            out.program = value;
        } else if (key == "seed") {
            if (!readNumber(value, 0xFFFFFFFFull, n)) {
                what = "seed must be a number 0..4294967295, not '" + std::string(value) + "'";
                return false;
            }
            out.seed = static_cast<uint32_t>(n);
        } else if (key == "frames") {
            if (!readNumber(value, kMaxFrames, n) || n == 0) {
                what = "frames must be 1.." + std::to_string(kMaxFrames) + ", not '" + std::string(value) + "'";
                return false;
            }
            out.frames = n;
        } else if (key == "rng") {
            if (value != "host" && value != "console") {
                what = "rng must be host or console, not '" + std::string(value) + "'";
                return false;
            }
            out.rng = value;
        }
    }
    return true;
}

// One event line, blanks before it already skipped.
bool readEvent(std::string_view line, ScriptEvent& ev, std::string& what) {
    if (line.front() == '-') return what = "negative frame number", false;
    std::size_t q = 0;
    while (q < line.size() && isDigit(line[q])) ++q;
    if (q == 0 || (q < line.size() && kBlanks.find(line[q]) == std::string_view::npos))
        return what = "expected a frame number", false;
    if (!readNumber(line.substr(0, q), kMaxFrames - 1, ev.frame))
        return what = "frame number too large (the last frame is " + std::to_string(kMaxFrames - 1) + ")", false;
    std::string_view rest = line.substr(q);
    std::string_view action = nextWord(rest);
    if (action.empty()) return what = "missing action (press, release or serial)", false;
    if (action == "serial") {
        ev.kind = ScriptEvent::Serial;
        // The bytes are the rest of the line after exactly one blank, taken as they stand.
        return unescapeBytes(rest.empty() ? rest : rest.substr(1), ev.bytes, what);
    }
    if (action != "press" && action != "release")
        return what = "unknown action '" + std::string(action) + "' (press, release or serial)", false;
    ev.kind = action == "press" ? ScriptEvent::Press : ScriptEvent::Release;
    std::string_view button = nextWord(rest);
    if (button.empty()) return what = "missing button after '" + std::string(action) + "'", false;
    int index = buttonIndex(button);
    if (index < 0) {
        what = "unknown button '" + std::string(button) + "' (";
        for (std::string_view b : kButtonNames) what += std::string(b) + (b == kButtonNames[kButtons - 1] ? ")" : " ");
        return false;
    }
    std::string_view extra = nextWord(rest);
    if (!extra.empty()) return what = "unexpected '" + std::string(extra) + "' after the button", false;
    ev.button = static_cast<uint8_t>(index);
    return true;
}

}  // namespace

bool unescapeBytes(std::string_view text, std::string& out, std::string& what) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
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

std::string_view buttonName(uint8_t button) { return button < kButtons ? kButtonNames[button] : "?"; }

int buttonIndex(std::string_view name) {
    for (int i = 0; i < kButtons; ++i)
        if (name == kButtonNames[i]) return i;
    return -1;
}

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

std::string headerLine(std::string_view program, uint32_t seed, uint64_t frames, bool consoleRng) {
    std::string out = "# program=" + std::string(program) + " seed=" + std::to_string(seed) +
                      " frames=" + std::to_string(frames);
    if (consoleRng) out += " rng=console";
    return out + "\n";
}

std::string buttonLine(uint64_t frame, bool press, uint8_t button) {
    return std::to_string(frame) + (press ? " press " : " release ") + std::string(buttonName(button)) + "\n";
}

std::string serialLine(uint64_t frame, std::string_view bytes) {
    return std::to_string(frame) + " serial " + escapeBytes(bytes) + "\n";
}

bool parseScript(std::string_view text, std::string_view name, Script& out, std::string& error) {
    out = Script{};
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    std::size_t number = 0;
    auto fail = [&](const std::string& what) {
        error = std::string(name) + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    std::string what;
    while (!text.empty()) {
        ++number;
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) text = {};
        else text.remove_prefix(end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));

        std::size_t p = line.find_first_not_of(kBlanks);
        if (p == std::string_view::npos) continue;
        line.remove_prefix(p);
        if (line.front() == '#') {
            if (out.headerLine == 0 && line.find("program=") != std::string_view::npos) {
                out.headerLine = number;
                if (!readHeader(line.substr(1), out, what)) return fail(what);
            }
            continue;
        }
        ScriptEvent ev;
        ev.line = number;
        if (!readEvent(line, ev, what)) return fail(what);
        if (!out.events.empty() && ev.frame < out.events.back().frame)
            return fail("frame " + std::to_string(ev.frame) + " after frame " + std::to_string(out.events.back().frame) +
                        ": lines must be in frame order");
        out.events.push_back(std::move(ev));
    }
    // Checked at the end: the header may follow events.
    if (out.frames) {
        for (const ScriptEvent& ev : out.events)
            if (ev.frame >= *out.frames)
                return number = ev.line, fail("an event at frame " + std::to_string(ev.frame) + ", after the last frame of frames=" +
                            std::to_string(*out.frames) + " (" + std::to_string(*out.frames - 1) + ")");
    }
    return true;
}

bool readScript(const std::string& path, Script& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read script " + path + ": " + std::strerror(err);
        return false;
    }
    return parseScript(text, path, out, error);
}

void takeFromHeader(const Script& script, std::optional<uint32_t>& seed, std::optional<uint64_t>& frames) {
    if (!seed) seed = script.seed;
    if (!frames) frames = script.frames;
}

bool checkProgram(const Script& script, std::string_view name, std::string_view program, std::string& error) {
    if (script.headerLine == 0 || script.program == program) return true;
    error = std::string(name) + ":" + std::to_string(script.headerLine) + ": the script is for '" + script.program +
            "', not " + std::string(program);
    return false;
}

}  // namespace replay
