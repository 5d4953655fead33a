/*
 * Turns script text into timed button and serial events, and writes such lines back out.
 * LineParser applies the rules line by line; parseScript() feeds it from memory and ScriptFile
 * from a descriptor a chunk at a time, so both give the same messages. ScriptFile::open() runs a
 * whole checking pass and then rewinds, after which next() parses the file a second time and hands
 * out one event a call. What cannot be rewound, such as a pipe, is parsed once and kept in memory
 * instead. The counts that must survive between calls of next() are kept in parser_, because the
 * LineParser itself lives for one call.
 */
#include "Script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace replay {

namespace {

// Line ends are not among these: the splitters take CR and LF off before a line is looked at.
constexpr std::string_view kBlanks = " \t";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A plain comparison takes a negative char as it is, where the C library's isdigit would need a
// cast first.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole of `text` as a decimal number up to `max`: no sign, no blanks, leading zeros allowed.
bool readNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty() || !isDigit(text.front())) return false;
    // from_chars stops at the first character it cannot use, so "12a" gives 12 without an error;
    // the check of `end` is what refuses it. `value` may have been overwritten even when the
    // result is false, as for a number above `max`.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value <= max;
}

// Cuts the next word off `rest` and leaves `rest` starting at the blank after it, not past it;
// readEvent() counts on that blank for serial bytes. An empty word means that nothing but blanks
// was left.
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
    // `rest` has to be declared before `word`, whose first value is already cut from it.
    for (std::string_view rest = line, word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
        std::size_t eq = word.find('=');
        if (eq == std::string_view::npos) continue;
        // Split at the first '=', so a value may hold more of them: "program=a=b" names the
        // program "a=b". A key given twice keeps its last value.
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
            // Zero is refused because the last frame is frames - 1, which would wrap round in
            // beyondLast().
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
    // `line` must not be empty, which LineParser::line() sees to by passing over blank lines. The
    // sign is tested first to get a message of its own.
    if (line.front() == '-') return what = "negative frame number", false;
    std::size_t q = 0;
    while (q < line.size() && isDigit(line[q])) ++q;
    // The digits must end at a blank or at the end of the line: "12x press" fails here, while "12"
    // alone passes and fails below for its missing action.
    if (q == 0 || (q < line.size() && kBlanks.find(line[q]) == std::string_view::npos))
        return what = "expected a frame number", false;
    // Frames count from 0, hence the limit of kMaxFrames - 1. The text is known to be all digits
    // by now, so size is the one reason left to fail.
    if (!readNumber(line.substr(0, q), kMaxFrames - 1, ev.frame))
        return what = "frame number too large (the last frame is " + std::to_string(kMaxFrames - 1) + ")", false;
    std::string_view rest = line.substr(q);
    std::string_view action = nextWord(rest);
    if (action.empty()) return what = "missing action (press, release or serial)", false;
    if (action == "serial") {
        // With "5 serial  A" (two blanks) `rest` is "  A", and dropping one blank leaves the bytes
        // " A". "5 serial" alone leaves `rest` empty, where substr(1) would throw; it gives an
        // event with no bytes.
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
    // Anything after the button is an error, a trailing comment included. Serial lines have no
    // such test, since there the whole rest is data.
    std::string_view extra = nextWord(rest);
    if (!extra.empty()) return what = "unexpected '" + std::string(extra) + "' after the button", false;
    ev.button = static_cast<uint8_t>(index);
    return true;
}

}  // namespace

// Undoes escapeBytes(), but takes more than that writes: a byte other than a backslash stands for
// itself, spaces included. After a failure `out` holds what was decoded up to the bad escape.
bool unescapeBytes(std::string_view text, std::string& out, std::string& what) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps from the backslash to the letter after it; reaching the size means that there is
        // none.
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
                // Each digit's position is checked before it is read, so an escape cut short by
                // the end of the line counts as a bad digit (-1).
                int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    what = "escape '\\x' needs two hex digits";
                    return false;
                }
                // "\x4F" gives 4 * 16 + 15 = 79, the letter O. `i` stands on the x, so adding 2
                // puts it on the second digit and the loop's own step moves past it.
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

// The match is exact, upper and lower case told apart; -1 when no name fits.
int buttonIndex(std::string_view name) {
    for (int i = 0; i < kButtons; ++i)
        if (name == kButtonNames[i]) return i;
    return -1;
}

// The result holds only printable ASCII without spaces, so it fits on one script line and
// unescapeBytes() gives back the same bytes. A space (32) becomes "\x20": 32 >> 4 is 2 and 32 & 15
// is 0.
std::string escapeBytes(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        // Unsigned, because a char may be signed: a byte above 127 would then be negative and
        // index before the start of `hex`.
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
    // The shift leaves the value bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 that is 3, and the next byte makes it 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = c & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i) & 0x3Fu);
    }
    // Overlong means a small value spelt with too many bytes, as E0 80 AF, which comes to 0x2F.
    // Two-byte forms need no test here, since lead bytes C0 and C1 were turned away above.
    bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    bool c1 = cp >= 0x80 && cp < 0xA0;  // the 8-bit controls, CSI among them
    if (overlong || c1 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return 0;
    return n;
}

}  // namespace

// For people to read, not to be parsed again: a backslash in the input is left single, so the text
// cannot be told from an escape. Control bytes are spelt out (ESC as "\x1B") and do not act on a
// terminal.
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
            // One byte only, so that a broken sequence is shown byte by byte and reading picks up
            // again at the next good character.
            ++i;
        }
    }
    return out;
}

// "program=" has to be there, as LineParser knows the header by it. The name must hold no blank,
// because readHeader() ends a value at the first one.
std::string headerLine(std::string_view program, uint32_t seed, uint64_t frames, bool consoleRng) {
    std::string out = "# program=" + std::string(program) + " seed=" + std::to_string(seed) +
                      " frames=" + std::to_string(frames);
    if (consoleRng) out += " rng=console";
    return out + "\n";
}

std::string buttonLine(uint64_t frame, bool press, uint8_t button) {
    return std::to_string(frame) + (press ? " press " : " release ") + std::string(buttonName(button)) + "\n";
}

// The single blank after "serial" is the one readEvent() drops. Escaping turns CR and LF into
// visible text, which keeps the event on one line.
std::string serialLine(uint64_t frame, std::string_view bytes) {
    return std::to_string(frame) + " serial " + escapeBytes(bytes) + "\n";
}

namespace {

// The rules every line of a script passes, whether the script is held whole or read as a stream.
struct LineParser {
    LineParser(std::string_view name_, Script& out_, std::string& error_) : name(name_), out(out_), error(error_) {}
    // A view, not a copy: the caller's string has to outlive the parser.
    std::string_view name;
    Script& out;
    std::string& error;
    std::size_t number = 0;
    bool any = false;
    uint64_t lastFrame = 0;
    std::string what;

    // The result is false in every case, so that a caller can report and leave in one statement.
    bool fail(const std::string& text) {
        error = std::string(name) + ":" + std::to_string(number) + ": " + text;
        return false;
    }
    // The next line, its end left off. True with `got` set when it is an event.
    bool line(std::string_view text, ScriptEvent& ev, bool& got) {
        ++number;
        got = false;
        std::size_t p = text.find_first_not_of(kBlanks);
        if (p == std::string_view::npos) return true;
        text.remove_prefix(p);
        if (text.front() == '#') {
            // The first comment with "program=" in it is the header; later ones are plain
            // comments, even with other values. A headerLine of 0 stands for none seen so far.
            if (out.headerLine == 0 && text.find("program=") != std::string_view::npos) {
                out.headerLine = number;
                // The '#' is cut off so that "#program=x", without a blank, still gives the key
                // "program".
                if (!readHeader(text.substr(1), out, what)) return fail(what);
            }
            return true;
        }
        ev = ScriptEvent{};  // a reused event keeps nothing of the one before
        ev.line = number;
        if (!readEvent(text, ev, what)) return fail(what);
        // Equal frames pass, so several events may share one; only a step back is refused.
        if (any && ev.frame < lastFrame)
            return fail("frame " + std::to_string(ev.frame) + " after frame " + std::to_string(lastFrame) +
                        ": lines must be in frame order");
        any = true;
        lastFrame = ev.frame;
        got = true;
        return true;
    }
    // Needs out.frames to be set. The line number is taken from the event, as this is called after
    // later lines have been counted.
    bool beyondLast(const ScriptEvent& ev) {
        number = ev.line;
        return fail("an event at frame " + std::to_string(ev.frame) + ", after the last frame of frames=" +
                    std::to_string(*out.frames) + " (" + std::to_string(*out.frames - 1) + ")");
    }
};

// The UTF-8 byte order mark. Left in place, it would hide a '#' or a frame number at the start of
// the first line, and that line would be refused.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Splits `text` at LF, CRLF and CR; false from `each` stops it.
template <typename Each>
bool eachLine(std::string_view text, Each&& each) {
    // A last line without an end is still handed on, and an end at the very end of the text adds
    // no empty line after it.
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) text = {};
        else text.remove_prefix(end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
        if (!each(line)) return false;
    }
    return true;
}

}  // namespace

bool parseScript(std::string_view text, std::string_view name, Script& out, std::string& error) {
    out = Script{};
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    LineParser parser(name, out, error);
    ScriptEvent ev;
    bool ok = eachLine(text, [&](std::string_view line) {
        bool got = false;
        if (!parser.line(line, ev, got)) return false;
        if (got) out.events.push_back(std::move(ev));
        return true;
    });
    if (!ok) return false;
    // Checked at the end: the header may follow events.
    if (out.frames) {
        for (const ScriptEvent& e : out.events)
            if (e.frame >= *out.frames) return parser.beyondLast(e);
    }
    return true;
}

// Lines of a file, read a chunk at a time.
struct ScriptFile::Lines {
    // Not closed by this struct: ScriptFile::close() does that, and rewind() relies on it when it
    // replaces the contents and keeps the descriptor.
    int fd = -1;
    // The lines given out are views into this buffer, so each is good only until the next call of
    // next().
    std::string buffer;
    std::size_t at = 0;
    bool ended = false, first = true;
    int err = 0;

    // The next line without its end; false at the end of the file or on a read error (`err`).
    bool next(std::string_view& line) {
        for (;;) {
            std::string_view rest(buffer.data() + at, buffer.size() - at);
            std::size_t end = rest.find_first_of("\r\n");
            // A CR at the end of what was read may be the first half of a CRLF.
            if (end != std::string_view::npos && (rest[end] == '\n' || end + 1 < rest.size() || ended)) {
                line = rest.substr(0, end);
                at += end + (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1);
                return true;
            }
            if (ended) {
                if (rest.empty()) return false;
                line = rest;
                at = buffer.size();
                return true;
            }
            // What has been given out goes before more is read, so the buffer holds little more
            // than one unfinished line and one chunk, however long the file is.
            buffer.erase(0, at);
            at = 0;
            char chunk[65536];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) < 0 && errno == EINTR) {
            }
            if (n < 0) {
                err = errno;
                return false;
            }
            if (n == 0) ended = true;
            buffer.append(chunk, static_cast<std::size_t>(n));
            // Waits until there are enough bytes to compare with the mark, or no more to come.
            if (first && (buffer.size() >= kBom.size() || ended)) {
                first = false;
                if (std::string_view(buffer).substr(0, kBom.size()) == kBom) buffer.erase(0, kBom.size());
            }
        }
    }
};

ScriptFile::ScriptFile() = default;
ScriptFile::~ScriptFile() { close(); }

// May be called at any time and more than once. The header and path stay; next() then gives
// nothing and rewind() fails.
void ScriptFile::close() {
    if (lines_ && lines_->fd >= 0) ::close(lines_->fd);
    lines_.reset();
    held_.reset();
}

// On failure the object is left closed, with the reason in `error`. On success it stands before
// the first event.
bool ScriptFile::open(const std::string& path, std::string& error) {
    close();
    path_ = path;
    header_ = Script{};
    auto cannot = [&](int err) {
        error = "cannot read " + path + ": " + std::strerror(err);
        close();
        return false;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return cannot(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // Saved because the close that follows may change errno.
        int err = errno;
        ::close(fd);
        return cannot(err);
    }
    // A folder can be opened for reading, and would fail only at the first read with a less
    // helpful message.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "cannot read " + path + ": a folder, not a script";
        return false;
    }
    // From here on the descriptor belongs to lines_, so close() releases it; the exits above close
    // it themselves.
    lines_ = std::make_unique<Lines>();
    lines_->fd = fd;
    if (!S_ISREG(st.st_mode)) {
        // A pipe is read once: held whole.
        std::string text;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return cannot(errno);
            if (n == 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        held_ = std::make_unique<Script>();
        if (!parseScript(text, path, *held_, error)) return close(), false;
        // header_ carries the header's fields alone; the events stay in held_, where next() walks
        // them by index.
        header_ = *held_;
        header_.events.clear();
        next_ = 0;
        return true;
    }
    // Every line is checked before the first event is given, so that a fault is found before the run.
    LineParser parser(path, header_, error);
    ScriptEvent ev, beyond;
    bool haveBeyond = false;
    // Until the header is read the limit is unknown. The last frame before it is enough to
    // remember, being the highest.
    uint64_t lastBeforeHeader = 0;
    bool anyBeforeHeader = false;
    std::string_view line;
    while (lines_->next(line)) {
        bool got = false;
        if (!parser.line(line, ev, got)) return close(), false;
        if (!got) continue;
        if (header_.headerLine == 0) {
            anyBeforeHeader = true;
            lastBeforeHeader = ev.frame;
        } else if (!haveBeyond && header_.frames && ev.frame >= *header_.frames) {
            beyond = ev;
            haveBeyond = true;
        }
    }
    // Lines::next() gives false both at the end and on a read error; `err` tells them apart.
    if (lines_->err) return cannot(lines_->err);
    if (header_.frames && anyBeforeHeader && lastBeforeHeader >= *header_.frames) {
        // An event before the header is past its end (lines are in frame order): find the first.
        if (!rewind(error)) return false;
        // With events at 10 and 500 before a header of frames=300, this passes 10 and stops at
        // 500. It works because next() does not apply the frame limit itself.
        while (next(ev) && ev.frame < *header_.frames) {
        }
        // The message is made before close(), and header_ survives that, so the limit can still be
        // read.
        return parser.beyondLast(ev), close(), false;
    }
    if (haveBeyond) return parser.beyondLast(beyond), close(), false;
    return rewind(error);
}

bool ScriptFile::rewind(std::string& error) {
    if (held_) {
        next_ = 0;
        return true;
    }
    if (!lines_ || ::lseek(lines_->fd, 0, SEEK_SET) != 0) {
        error = "cannot read " + path_ + ": " + std::strerror(lines_ ? errno : EBADF);
        return false;
    }
    // Resetting Lines clears its end and error marks and has the byte order mark looked for again,
    // but it would lose the descriptor.
    int fd = lines_->fd;
    *lines_ = Lines{};
    lines_->fd = fd;
    // The second pass reads the header again, into this scratch script, so header_ stays as open()
    // found it. It must start empty for the header line to be recognised anew.
    scan_ = Script{};
    parser_ = std::make_unique<LineParserState>();
    return true;
}

// False means the end, but also a failed read or a line that no longer parses; those two leave
// their reason in failure_.
bool ScriptFile::next(ScriptEvent& ev) {
    if (held_) {
        if (next_ >= held_->events.size()) return false;
        ev = held_->events[next_++];
        return true;
    }
    if (!lines_ || !parser_) return false;
    LineParser parser(path_, scan_, parser_->error);
    parser.number = parser_->number;
    parser.any = parser_->any;
    parser.lastFrame = parser_->lastFrame;
    std::string_view line;
    bool got = false, ok = true;
    while (ok && !got && lines_->next(line)) ok = parser.line(line, ev, got);
    // Stored even after a failure, so the counts always match the lines already taken from the
    // file.
    parser_->number = parser.number;
    parser_->any = parser.any;
    parser_->lastFrame = parser.lastFrame;
    if (!ok) {
        // The file changed since it was checked.
        failure_ = parser_->error + " (the script changed while it was read)";
        return false;
    }
    if (!got && lines_->err) failure_ = "cannot read " + path_ + ": " + std::strerror(lines_->err);
    return got;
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
    // fread gives 0 at the end and on an error alike. errno is saved below before fclose can
    // change it.
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read script " + path + ": " + std::strerror(err);
        return false;
    }
    return parseScript(text, path, out, error);
}

// Values the caller already has win over the script's; the header only fills the gaps.
void takeFromHeader(const Script& script, std::optional<uint32_t>& seed, std::optional<uint64_t>& frames) {
    if (!seed) seed = script.seed;
    if (!frames) frames = script.frames;
}

bool checkProgram(const Script& script, std::string_view name, std::string_view program, std::string& error) {
    // A script without a header names no program and is accepted for every one.
    if (script.headerLine == 0 || script.program == program) return true;
    error = std::string(name) + ":" + std::to_string(script.headerLine) + ": the script is for '" + script.program +
            "', not " + std::string(program);
    return false;
}

}  // namespace replay
