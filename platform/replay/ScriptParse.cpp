// Reading scripts: the line rules, the header and what every board takes from it.
#include <charconv>

#include "Script.h"
#include "ScriptLines.h"

namespace replay {

namespace {

// Line ends are not in this set: eachLine has already cut them off before a line gets here.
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
    // from_chars stops at the first character that is no digit, so "12x" leaves `end` short and is
    // refused, and a number too big for 64 bits sets `ec`. On a false return `value` may already
    // hold the number that was over `max`.
    return ec == std::errc{} && end == text.data() + text.size() && value <= max;
}

// Returns the first word and moves `rest` past it; an empty word means nothing but blanks was
// left. The blank that ended the word stays at the front of `rest`, and readEvent counts on that
// for serial bytes.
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

// A header line's form: "#", then words of "key=value" whose first has a lower-case key. Any other
// comment is a comment.
bool looksLikeHeader(std::string_view afterHash) {
    // `afterHash` is a copy of the view, so the caller's text stays whole for readHeader. "# note:
    // x" and "# Seed=5" are comments, while "# sed=5" counts as a header and is then refused for
    // its unknown key.
    std::string_view word = nextWord(afterHash);
    std::size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    for (char c : word.substr(0, eq))
        if (c < 'a' || c > 'z') return false;
    return true;
}

constexpr std::string_view kKeys[] = {"program", "seed", "frames", "rng"};

// The header's "key=value" words: every key known and given once, every value well formed.
bool readHeader(std::string_view line, Script& out, std::string& what) {
    // Runs parallel to kKeys: the index `k` found for a key also marks it as seen.
    bool seen[std::size(kKeys)] = {};
    for (std::string_view rest = line, word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
        std::size_t eq = word.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return what = "header word '" + std::string(word) + "' is not key=value", false;
        // Only the first '=' splits the word, so "program=a=b" names the program "a=b".
        std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
        std::size_t k = 0;
        while (k < std::size(kKeys) && kKeys[k] != key) ++k;
        if (k == std::size(kKeys))
            return what = "unknown header key '" + std::string(key) + "' (program, seed, frames, rng)", false;
        if (seen[k]) return what = "header key '" + std::string(key) + "' given twice", false;
        seen[k] = true;
        uint64_t n = 0;
        if (key == "program") {
            if (value.empty()) return what = "program= names no program", false;
            out.program = value;
        } else if (key == "seed") {
            if (!readNumber(value, 0xFFFFFFFFull, n))
                return what = "seed must be a number 0..4294967295, not '" + std::string(value) + "'", false;
            out.seed = static_cast<uint32_t>(n);
        } else if (key == "frames") {
            // A length of zero is refused, and kMaxFrames itself is allowed because frames count
            // from 0: the last frame is then kMaxFrames - 1, the same limit readEvent sets.
            if (!readNumber(value, kMaxFrames, n) || n == 0)
                return what = "frames must be 1.." + std::to_string(kMaxFrames) + ", not '" + std::string(value) + "'",
                       false;
            out.frames = n;
        } else if (value != "host" && value != "console") {
            // Only "rng" can reach the last two branches, since unknown keys were refused above.
            return what = "rng must be host or console, not '" + std::string(value) + "'", false;
        } else {
            out.rng = value;
        }
    }
    return true;
}

// One event line, blanks before it already skipped.
bool readEvent(std::string_view line, ScriptEvent& ev, std::string& what) {
    // front() needs a line that is not empty; LineParser::line returns before this call when a
    // line holds only blanks.
    if (line.front() == '-') return what = "negative frame number", false;
    std::size_t q = 0;
    while (q < line.size() && isDigit(line[q])) ++q;
    // A blank or the end of the line must follow the digits, so "12press" is refused here, while a
    // bare "12" goes on to fail for its missing action.
    if (q == 0 || (q < line.size() && kBlanks.find(line[q]) == std::string_view::npos))
        return what = "expected a frame number", false;
    if (!readNumber(line.substr(0, q), kMaxFrames - 1, ev.frame))
        return what = "frame number too large (the last frame is " + std::to_string(kMaxFrames - 1) + ")", false;
    std::string_view rest = line.substr(q);
    std::string_view action = nextWord(rest);
    if (action.empty()) return what = "missing action (press, release or serial)", false;
    if (action == "serial") {
        // `rest` still starts with the blank after the word: "5 serial  ab" leaves "  ab" and
        // gives the bytes " ab", its second blank kept. "5 serial" alone is a valid event with no
        // bytes.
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
    // Blanks after the button are fine; only another word is refused.
    std::string_view extra = nextWord(rest);
    if (!extra.empty()) return what = "unexpected '" + std::string(extra) + "' after the button", false;
    ev.button = static_cast<uint8_t>(index);
    return true;
}

// Splits `text` at LF, CRLF and CR; false from `each` stops it. `each(line, ended)`.
template <typename Each>
bool eachLine(std::string_view text, Each&& each) {
    // A line end closes a line and opens none: "a\nb" gives "a" ended and "b" not ended, while
    // "a\n" gives just "a". An empty text gives no line at all.
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        // CRLF is removed as one line end. Taken as two, it would add an empty line each time and
        // put the line numbers in messages out of step with the file.
        if (end == std::string_view::npos) text = {};
        else text.remove_prefix(end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
        if (!each(line, end != std::string_view::npos)) return false;
    }
    return true;
}

}  // namespace

// Returns false in every case, so callers can return its result directly. The message carries
// `number`, which must be the line at fault when this is called.
bool LineParser::fail(const std::string& text) {
    error = std::string(name) + ":" + std::to_string(number) + ": " + text;
    return false;
}

bool LineParser::line(std::string_view text, bool ended, ScriptEvent& ev, bool& got) {
    // Blank lines and comments count too, so the number is the line's place in the file.
    ++number;
    got = false;
    // What a torn last line would have been refused for becomes a note: the lines before it replay.
    auto torn = [&](const std::string& why) {
        // A line with its line end is refused. Without one, the note is added and true returned
        // while `got` is still false, so the caller goes on without an event.
        if (ended) return fail(why);
        out.notes.push_back(std::string(name) + ":" + std::to_string(number) +
                            ": the last line has no line end and does not read (" + why +
                            "): left out, as the torn tail of a session cut off");
        return true;
    };
    std::size_t p = text.find_first_not_of(kBlanks);
    if (p == std::string_view::npos) return true;
    text.remove_prefix(p);
    if (text.front() == '#') {
        if (!looksLikeHeader(text.substr(1))) return true;
        if (out.headerLine != 0)
            return torn("a second header line (the first is line " + std::to_string(out.headerLine) + ")");
        // Parsed into a script of its own, so that a header that fails halfway leaves `out`
        // untouched. With a torn last line "# seed=5 fra", the seed is read before "fra" fails,
        // and it must not count.
        Script header;
        if (!readHeader(text.substr(1), header, what)) return torn(what);
        // The fields are copied one by one because `out` may already hold events and notes from
        // earlier lines.
        out.program = header.program;
        out.rng = header.rng;
        out.seed = header.seed;
        out.frames = header.frames;
        out.headerLine = number;
        return true;
    }
    ev = ScriptEvent{};  // a reused event keeps nothing of the one before
    ev.line = number;
    if (!readEvent(text, ev, what)) return torn(what);
    // Equal frames pass, so several events can share one: 7, 7, 9 is in order, 7 after 9 is not.
    if (any && ev.frame < lastFrame)
        return torn("frame " + std::to_string(ev.frame) + " after frame " + std::to_string(lastFrame) +
                    ": lines must be in frame order");
    // Only a line without its end is checked here, since it may be dropped with a note. A complete
    // line past the length passes, and parseScript checks it once the whole text is read.
    if (!ended && out.frames && ev.frame >= *out.frames)
        return torn("frame " + std::to_string(ev.frame) + " is past the header's frames=" + std::to_string(*out.frames));
    // Set only once the line is accepted, so a dropped line never moves the frame order.
    any = true;
    lastFrame = ev.frame;
    got = true;
    return true;
}

bool LineParser::beyondLast(const ScriptEvent& ev) {
    // By now the parser may have read further lines; going back to the event's own line makes
    // fail() name the right one. `out.frames` must be set, as it is read below without a test.
    number = ev.line;
    return fail("an event at frame " + std::to_string(ev.frame) + ", after the last frame of frames=" +
                std::to_string(*out.frames) + " (" + std::to_string(*out.frames - 1) + ")");
}

// Reads back what escapeBytes writes, and also takes unescaped bytes as they stand. On failure
// `out` keeps the bytes decoded before the bad escape.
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
                // With "\x41" `i` is at the 'x': hi is 4 and lo is 1, giving byte 65. Exactly two
                // digits are taken, so a digit after them is an ordinary character. A line too
                // short for both gives -1 and is refused.
                int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    what = "escape '\\x' needs two hex digits";
                    return false;
                }
                out += static_cast<char>(hi * 16 + lo);
                // Stops on the second digit; the loop's own ++i steps past it.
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

// The match is exact, case included; -1 means no such button.
int buttonIndex(std::string_view name) {
    for (int i = 0; i < kButtons; ++i)
        if (name == kButtonNames[i]) return i;
    return -1;
}

bool parseScript(std::string_view text, std::string_view name, Script& out, std::string& error) {
    out = Script{};
    // Left in place, the mark would hide the '#' or frame number of the first line, which would
    // then be refused.
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    LineParser parser(name, out, error);
    ScriptEvent ev;
    bool ok = eachLine(text, [&](std::string_view line, bool ended) {
        bool got = false;
        if (!parser.line(line, ended, ev, got)) return false;
        // Moving the event out is fine although `ev` is reused: line() resets it before reading
        // the next one.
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

// A value the caller has already set wins over the header's; one that neither gives stays empty.
void takeFromHeader(const Script& script, std::optional<uint32_t>& seed, std::optional<uint64_t>& frames) {
    if (!seed) seed = script.seed;
    if (!frames) frames = script.frames;
}

namespace {
std::string at(const Script& script, std::string_view name) {
    return std::string(name) + ":" + std::to_string(script.headerLine) + ": ";
}
}  // namespace

// A script without a header, or whose header names no program, fits every program.
bool checkProgram(const Script& script, std::string_view name, std::string_view program, std::string& error) {
    if (script.headerLine == 0 || script.program.empty() || script.program == program) return true;
    error = at(script, name) + "the script is for '" + script.program + "', not " + std::string(program);
    return false;
}

// A missing rng= counts as the desktop's generator, just like rng=host.
bool headerConsoleRng(const Script& script) { return script.rng == "console"; }

// False comes with a `note` about the mismatch; a script without a header has nothing to compare
// and passes.
bool checkGenerator(const Script& script, std::string_view name, bool consoleRng, std::string& note) {
    if (script.headerLine == 0 || headerConsoleRng(script) == consoleRng) return true;
    const std::string recorded = script.rng.empty() ? "no rng= in its header: the desktop's generator"
                                                    : "rng=" + script.rng;
    note = at(script, name) + "recorded with " + recorded + ", played with the " +
           (consoleRng ? "console's generator and maths" : "desktop's generator") +
           ": the frames differ from the recording's";
    return false;
}

bool checkAfter(const Script& after, std::string_view name, std::optional<uint32_t> seed, bool consoleRng,
                std::string& error) {
    if (after.headerLine == 0) return true;
    // Seeds are compared only when both are known; the generator below is compared for every
    // script that has a header.
    if (after.seed && seed && *after.seed != *seed) {
        error = at(after, name) + "seed=" + std::to_string(*after.seed) + ", but the run it continues plays seed " +
                std::to_string(*seed);
        return false;
    }
    if (headerConsoleRng(after) != consoleRng) {
        error = at(after, name) + (headerConsoleRng(after) ? "rng=console" : "the desktop's generator (rng=host)") +
                ", but the run it continues plays " + (consoleRng ? "rng=console" : "rng=host");
        return false;
    }
    return true;
}

}  // namespace replay
