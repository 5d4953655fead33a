#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Script.h"

namespace {
replay::Script parse(const std::string& text) {
    replay::Script s;
    std::string error;
    EXPECT_TRUE(replay::parseScript(text, "s.txt", s, error)) << error;
    return s;
}

std::string describe(const replay::Script& s) {
    std::string out;
    for (const replay::ScriptEvent& ev : s.events) {
        out += std::to_string(ev.frame) + ":" + std::to_string(ev.line) + " ";
        out += ev.kind == replay::ScriptEvent::Serial ? "serial " + replay::escapeBytes(ev.bytes)
                                                      : (ev.kind == replay::ScriptEvent::Press ? "press " : "release ") +
                                                            std::string(replay::buttonName(ev.button));
        out += "|";
    }
    return out;
}
}  // namespace

TEST(Script, ReadsEventsCommentsHeaderAndCrlf) {
    replay::Script s = parse(
        "# program=tiltsand seed=4294967295 frames=12\r\n"
        "\r\n"
        "   # a comment\n"
        "0 press left\r\n"
        "  3 release c\n"
        "5 serial x1y-2z3#\\r\\n\r\n"
        "6 serial\n"
        "7 serial  two spaces \\t\\\\\\x00\\xfF\n");
    EXPECT_EQ(s.program, "tiltsand");
    EXPECT_EQ(s.seed, 4294967295u);
    EXPECT_EQ(s.frames, 12u);
    // Lines count from 1, and the later "# a comment" line does not take the header's place.
    EXPECT_EQ(s.headerLine, 1u);
    ASSERT_EQ(s.events.size(), 5u);
    EXPECT_EQ(s.events[0].kind, replay::ScriptEvent::Press);
    EXPECT_EQ(s.events[0].button, 0);
    EXPECT_EQ(s.events[1].frame, 3u);
    EXPECT_EQ(s.events[1].kind, replay::ScriptEvent::Release);
    EXPECT_EQ(s.events[1].button, 6);
    EXPECT_EQ(s.events[2].bytes, "x1y-2z3#\r\n");  // the CR of the CRLF file is no byte
    EXPECT_EQ(s.events[3].bytes, "");
    EXPECT_EQ(s.events[4].bytes, std::string(" two spaces \t\\\0\xff", 16));
}

// The same script in every line-end convention, behind a byte order mark, with zero-padded frames.
TEST(Script, LineEndsBomAndLeadingZerosReadAlike) {
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        // The text ends without a line end, so the last line has to be accepted as it stands. The
        // \\r\\n after x is an escape in the script, data that stays the same whichever line end
        // is used.
        std::string text = std::string("# program=grainflow seed=1 frames=0009") + eol + "3 press a" + eol +
                           "0003 serial x\\r\\n" + eol + "# the end";
        replay::Script s = parse(text);
        // The line numbers 2 and 3 also show that a CRLF pair counts as one line end, not two.
        EXPECT_EQ(describe(s), "3:2 press a|3:3 serial x\\r\\n|") << "line ends " << replay::escapeBytes(eol);
        EXPECT_EQ(s.frames, 9u);
        EXPECT_EQ(s.seed, 1u);
        // With the mark in front, the first line must still be recognised as the header, hence the
        // check of program below.
        replay::Script bom = parse("\xEF\xBB\xBF" + text);
        EXPECT_EQ(describe(bom), describe(s));
        EXPECT_EQ(bom.program, "grainflow");
    }
    // Leading zeros count by value, not by digits.
    EXPECT_EQ(parse("000000000000000000000000265 press b\n").events.at(0).frame, 265u);
}

TEST(Script, BadScriptsNameFileLineAndFault) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 press b\n2 jump a\n", "s.txt:2: unknown action 'jump'"},
        {"1 press q\n", "s.txt:1: unknown button 'q' (left up right down a b c)"},
        {"-1 press a\n", "s.txt:1: negative frame"},
        {"x press a\n", "s.txt:1: expected a frame number"},
        {"+1 press a\n", "s.txt:1: expected a frame number"},
        {"1x press a\n", "s.txt:1: expected a frame number"},
        {"4294967295 press a\n", "s.txt:1: frame number too large"},
        {"99999999999999999999999 press a\n", "s.txt:1: frame number too large"},
        {"1 serial a\\qb\n", "s.txt:1: unknown escape '\\q'"},
        {"1 serial \\x4\n", "s.txt:1: escape '\\x' needs two hex digits"},
        {"1 serial ab\\\n", "s.txt:1: escape '\\' at the end"},
        {"1 press\n", "s.txt:1: missing button"},
        {"1 press a b\n", "s.txt:1: unexpected 'b'"},
        {"1\n", "s.txt:1: missing action"},
        // The header's numbers: whole decimal numbers in range, or the replay would not be what it claims.
        {"# program=t frames=-1\n", "s.txt:1: frames must be 1..4294967295, not '-1'"},
        {"# program=t frames=0\n", "s.txt:1: frames must be 1..4294967295, not '0'"},
        {"# program=t frames=4294967296\n", "s.txt:1: frames must be 1..4294967295"},
        {"# program=t frames=\n", "s.txt:1: frames must be"},
        {"# program=t frames=12x\n", "s.txt:1: frames must be"},
        {"\n# program=t seed=-1\n", "s.txt:2: seed must be a number 0..4294967295, not '-1'"},
        {"# program=t seed=abc\n", "s.txt:1: seed must be a number"},
        {"# program=t seed=+5\n", "s.txt:1: seed must be a number"},
        {"# program=t seed=4294967296\n", "s.txt:1: seed must be a number"},
        {"# program=t seed=1 rng=consle\n", "s.txt:1: rng must be host or console, not 'consle'"},
        // Lines in frame order, as trace files; a header that gives the length holds every event.
        {"5 press a\n5 release a\n4 press b\n", "s.txt:3: frame 4 after frame 5: lines must be in frame order"},
        {"# program=t frames=10\n9 press a\n10 release a\n", "s.txt:3: an event at frame 10, after the last frame"},
        {"3 serial x\n# program=t frames=3\n", "s.txt:1: an event at frame 3, after the last frame"},
        // CR-only line ends: each line counts, so a header does not swallow the events after it.
        {"# program=t frames=5\r0 press a\r1 fly a\r", "s.txt:3: unknown action 'fly'"},
        // A header is one line of known keys, each once: a typo or a second value would do nothing.
        {"# program=t seed=3 seed=4\n", "s.txt:1: header key 'seed' given twice"},
        {"# seed=3 frames=5 frames=5\n", "s.txt:1: header key 'frames' given twice"},
        {"# program=t sed=3\n", "s.txt:1: unknown header key 'sed' (program, seed, frames, rng)"},
        {"# program=t seed=3 extra\n", "s.txt:1: header word 'extra' is not key=value"},
        {"# program=t =3\n", "s.txt:1: header word '=3' is not key=value"},
        {"# program= seed=3\n", "s.txt:1: program= names no program"},
        {"# program=t frames=9\n0 press a\n# seed=4\n", "s.txt:3: a second header line (the first is line 1)"},
        {"# program=t\n#program=t\n", "s.txt:2: a second header line"},
        // A line end makes a line whole: only the last line without one may be a torn tail.
        {"# program=t frames=9\n0 press a\n1 pre\n", "s.txt:3: unknown action 'pre'"},
        {"# program=t frames=9\n0 press a\n1 pre\n2 press b", "s.txt:3: unknown action 'pre'"},
    };
    for (const Case& c : cases) {
        replay::Script s;
        std::string error;
        EXPECT_FALSE(replay::parseScript(c.text, "s.txt", s, error)) << replay::escapeBytes(c.text);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << replay::escapeBytes(c.text) << " gave: " << error;
    }
}

// A "#" line is the header by its form (its first word "key=value"), with or without program=; any other
// "#" line is a comment, whatever it holds further on.
TEST(Script, HeaderIsKnownByItsForm) {
    struct Case {
        const char* text;
        std::size_t headerLine;
        std::optional<uint32_t> seed;
        std::optional<uint64_t> frames;
        const char* program;
    } cases[] = {
        {"# seed=3 frames=5\n0 press a\n", 1, 3u, 5u, ""},
        {"  #frames=7\n", 1, std::nullopt, 7u, ""},
        {"# rng=console\n", 1, std::nullopt, std::nullopt, ""},
        {"# a comment, then seed=3 frames=5\n", 0, std::nullopt, std::nullopt, ""},
        {"# Seed=3 is a comment too\n", 0, std::nullopt, std::nullopt, ""},
        {"# note: program=tiltsand\n", 0, std::nullopt, std::nullopt, ""},
        {"# the run\n# program=grainflow seed=9\n# seed 9 was a good one\n", 2, 9u, std::nullopt, "grainflow"},
    };
    for (const Case& c : cases) {
        replay::Script s = parse(c.text);
        EXPECT_EQ(s.headerLine, c.headerLine) << c.text;
        EXPECT_EQ(s.seed, c.seed) << c.text;
        EXPECT_EQ(s.frames, c.frames) << c.text;
        EXPECT_EQ(s.program, c.program) << c.text;
    }
}

// A session cut inside its last line (a power cut): its whole lines replay, and a note names the torn
// tail, at every cut point, held whole or read as a file.
TEST(Script, TornLastLineIsLeftOutWithANote) {
    const std::string whole = replay::headerLine("tiltsand", 7, 40, false) + replay::buttonLine(3, true, 4) +
                              replay::serialLine(5, "x-300y20z1000#\r\n") + replay::buttonLine(12, false, 4) +
                              replay::serialLine(39, "x1y2z3#\r\n") + replay::buttonLine(39, true, 0);
    replay::Script full = parse(whole);
    const std::size_t lastStart = whole.rfind('\n', whole.size() - 2) + 1;
    const std::string path = testing::TempDir() + "torn-" + std::to_string(::getpid()) + ".txt";
    // A cut anywhere in the last two lines, and one that leaves a frame past the header's length.
    std::vector<std::string> texts;
    for (std::size_t cut = whole.rfind('\n', lastStart - 2) + 1; cut < whole.size(); ++cut) texts.push_back(whole.substr(0, cut));
    texts.push_back(whole + "41");
    for (const std::string& text : texts) {
        replay::Script s;
        std::string error;
        ASSERT_TRUE(replay::parseScript(text, "s.txt", s, error)) << replay::escapeBytes(text.substr(lastStart)) << ": " << error;
        // Every whole line's event is there, in order; a torn one that still reads is the only extra.
        const auto ended = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        std::size_t wholeLines = 0;
        for (const replay::ScriptEvent& ev : full.events) wholeLines += ev.line <= ended;
        ASSERT_GE(s.events.size(), wholeLines) << replay::escapeBytes(text.substr(lastStart));
        replay::Script prefix = full;
        prefix.events.resize(wholeLines);
        replay::Script got = s;
        got.events.resize(wholeLines);
        EXPECT_EQ(describe(got), describe(prefix));
        bool tornDropped = s.events.size() == wholeLines && text.back() != '\n' &&
                           text.substr(text.rfind('\n') + 1).find_first_not_of(" \t") != std::string::npos;
        if (tornDropped) {
            ASSERT_EQ(s.notes.size(), 1u) << replay::escapeBytes(text.substr(lastStart));
            EXPECT_NE(s.notes[0].find("the last line has no line end and does not read"), std::string::npos) << s.notes[0];
        }
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        replay::ScriptFile file;
        ASSERT_TRUE(file.open(path, error)) << error;
        replay::Script streamed = file.header();
        for (replay::ScriptEvent ev; file.next(ev);) streamed.events.push_back(ev);
        EXPECT_EQ(describe(streamed), describe(s));
        EXPECT_EQ(streamed.notes.size(), s.notes.size());
    }
    std::remove(path.c_str());
}

// A --script-after must be the continuation of the run it follows: its seed and generator.
TEST(Script, ContinuationAgreesWithItsRun) {
    struct Case {
        const char* header;
        std::optional<uint32_t> seed;
        bool console;
        const char* error;  // empty: taken
    } cases[] = {
        {"", 5u, false, ""},
        {"# program=t seed=5 frames=9\n", 5u, false, ""},
        {"# program=t seed=5 frames=9 rng=console\n", 5u, true, ""},
        {"# program=t seed=6 frames=9\n", 5u, false, "a.txt:1: seed=6, but the run it continues plays seed 5"},
        {"# program=t seed=5 frames=9\n", 5u, true, "a.txt:1: the desktop's generator (rng=host), but the run"},
        {"# program=t seed=5 rng=console\n", 5u, false, "a.txt:1: rng=console, but the run it continues plays rng=host"},
        {"# program=t frames=9\n", 5u, false, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok = replay::checkAfter(parse(c.header), "a.txt", c.seed, c.console, error);
        EXPECT_EQ(ok, *c.error == 0) << c.header << " gave: " << error;
        if (*c.error) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.header << " gave: " << error;
        }
    }
    // A board that plays another generator than the header's says so; a script without a header is inputs.
    std::string note;
    EXPECT_FALSE(replay::checkGenerator(parse("# program=t rng=host\n"), "s.txt", true, note));
    EXPECT_NE(note.find("rng=host, played with the console's generator"), std::string::npos) << note;
    EXPECT_FALSE(replay::checkGenerator(parse("# program=t seed=1\n"), "s.txt", true, note));
    EXPECT_NE(note.find("no rng= in its header"), std::string::npos) << note;
    EXPECT_TRUE(replay::checkGenerator(parse("# program=t rng=console\n"), "s.txt", true, note));
    EXPECT_TRUE(replay::checkGenerator(parse("0 press a\n"), "s.txt", true, note));
}

TEST(Script, HeaderNamingAnotherProgramIsRefused) {
    std::string error;
    replay::Script s = parse("\n# program=grainflow frames=3\n");
    EXPECT_TRUE(replay::checkProgram(s, "s.txt", "grainflow", error));
    EXPECT_FALSE(replay::checkProgram(s, "s.txt", "tiltsand", error));
    EXPECT_EQ(error, "s.txt:2: the script is for 'grainflow', not tiltsand");
    // Without a header a script is for any program.
    EXPECT_TRUE(replay::checkProgram(parse("0 press a\n"), "s.txt", "tiltsand", error));
}

TEST(Script, EscapedBytesReadBackUnchanged) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // serialLine supplies the frame number and the escaping, so a NUL, CR or LF among the 256
    // values must not end the line or split the event.
    replay::Script s = parse(replay::serialLine(9, all));
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].frame, 9u);
    EXPECT_EQ(s.events[0].bytes, all);
}

TEST(Script, SessionLinesReadBack) {
    std::string text = replay::headerLine("tiltsand", 77, 9, true) + replay::buttonLine(2, true, 6) +
                       replay::buttonLine(4, false, 6);
    replay::Script s = parse(text);
    EXPECT_EQ(s.program, "tiltsand");
    EXPECT_EQ(s.seed, 77u);
    EXPECT_EQ(s.frames, 9u);
    EXPECT_EQ(s.rng, "console");
    EXPECT_EQ(describe(s), "2:2 press c|4:3 release c|");
    EXPECT_EQ(parse(replay::headerLine("grainflow", 0, 1, false)).rng, "");
    // A header that names no toy (one read from "# seed=4 frames=30") is written back without program=.
    replay::Script unnamed = parse(replay::headerLine("", 4, 30, false));
    EXPECT_EQ(unnamed.program, "");
    EXPECT_EQ(unnamed.seed, 4u);
    EXPECT_EQ(unnamed.frames, 30u);
}

// Buttons change in file order within a frame and hold after it; serial bytes come once, at their frame.
TEST(ScriptCursor, EveryFrameSeesWhatItsLinesGive) {
    replay::Script s = parse(
        "0 press a\n"
        "0 serial zero\n"
        "2 press c\n"
        "2 release a\n"
        "2 serial two\n"
        "2 serial \n"
        "2 serial more\n"
        "3 press b\n"
        "3 release b\n"
        "5 release c\n");
    replay::ScriptCursor cursor(&s);
    std::vector<std::string> seen;
    for (uint64_t f = 0; f < 7; ++f) {
        std::string bytes;
        // The semicolon marks each call. The empty serial line at frame 2 makes no call, or the
        // result would be "two;;more;".
        cursor.enter(f, [&](const std::string& b) { bytes += b + ";"; });
        seen.push_back(std::to_string(cursor.buttons()) + " " + bytes);
    }
    // The mask has bit n set for button n: a is 4, giving 16, and c is 6, giving 64. At frame 2
    // the mask goes 16, 80, 64 within the frame, and b at frame 3 is pressed and released before
    // the mask is read, so 64 stays.
    EXPECT_EQ(seen, (std::vector<std::string>{"16 zero;", "16 ", "64 two;more;", "64 ", "64 ", "0 ", "0 "}));
}

// A script file read as a stream gives what parseScript gives for its text: the same events, header and
// messages, line ends split across the reader's chunks included.
TEST(ScriptFile, ReadsAsParseScriptDoes) {
    const std::string path = testing::TempDir() + "stream-" + std::to_string(::getpid()) + ".txt";
    std::string longComment = "#" + std::string(65534, 'x');  // its CRLF straddles the first 64 KiB
    const std::string texts[] = {
        "# program=t seed=4 frames=9 rng=console\n0 press a\r\n3 serial x1\\r\\n\r5 release a",
        "\xEF\xBB\xBF" "0 press b\n\n  \t\n2 serial \n",
        "3 press a\n# program=t frames=9\n4 release a\n",
        longComment + "\r\n0 press a\r\n1 fly a\n",
        longComment + "\r\n0 press a\r\n1 press c\r",
        std::string(70000, '\n') + "7 press a\n",
        "1 press b\n2 jump a\n",
        "5 press a\n5 release a\n4 press b\n",
        "# program=t frames=10\n9 press a\n10 release a\n2 fly\n",
        "# program=t frames=10\n9 press a\n10 release a\n11 press b\n",
        "3 serial x\n4 press a\n# program=t frames=3\n",
        "# program=t frames=0\n",
        "0007 serial  two spaces\xE1\\\\ \r\n8 release left\n",
        "",
    };
    for (const std::string& text : texts) {
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        replay::Script whole, streamed;
        std::string wholeError, streamError;
        bool wholeOk = replay::parseScript(text, path, whole, wholeError);
        replay::ScriptFile file;
        bool streamOk = file.open(path, streamError);
        const std::string shown = replay::escapeBytes(text.substr(0, 80));
        ASSERT_EQ(streamOk, wholeOk) << shown << ": " << streamError << " / " << wholeError;
        EXPECT_EQ(streamError, wholeError) << shown;
        if (!wholeOk) continue;
        streamed = file.header();
        for (replay::ScriptEvent ev; file.next(ev);) streamed.events.push_back(ev);
        EXPECT_EQ(file.failure(), "");
        EXPECT_EQ(describe(streamed), describe(whole)) << shown;
        EXPECT_EQ(streamed.program, whole.program);
        EXPECT_EQ(streamed.seed, whole.seed);
        EXPECT_EQ(streamed.frames, whole.frames);
        EXPECT_EQ(streamed.rng, whole.rng);
        EXPECT_EQ(streamed.headerLine, whole.headerLine);
    }
    std::remove(path.c_str());
    replay::ScriptFile file;
    std::string error;
    EXPECT_FALSE(file.open(testing::TempDir(), error));
    EXPECT_EQ(error, "cannot read " + testing::TempDir() + ": a folder, not a script");
    EXPECT_FALSE(file.open(path, error));
    EXPECT_EQ(error, "cannot read " + path + ": No such file or directory");
}

// A script rewritten in place while it plays, or between its check and its play, is refused: what
// played would not be the script that was checked.
TEST(ScriptFile, ChangedWhileReadIsRefused) {
    const std::string path = testing::TempDir() + "changed-" + std::to_string(::getpid()) + ".txt";
    auto put = [&](const std::string& text, const char* mode) {
        if (std::FILE* f = std::fopen(path.c_str(), mode)) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    };
    std::string body;
    for (uint64_t f = 0; f < 20000; ++f) body += replay::buttonLine(f, f % 2 == 0, 4);
    std::string other = body;
    other[other.size() / 2 + 3] = other[other.size() / 2 + 3] == '4' ? '5' : '4';  // same size, a frame differs
    for (const std::string& after : {other, body + "20000 press a\n"}) {
        put(body, "wb");
        replay::ScriptFile file;
        std::string error;
        ASSERT_TRUE(file.open(path, error)) << error;
        replay::ScriptEvent ev;
        ASSERT_TRUE(file.next(ev));
        put(after, "r+b");
        std::size_t n = 1;
        while (file.next(ev)) ++n;
        EXPECT_NE(file.failure().find("changed while it was read"), std::string::npos) << n << ": " << file.failure();
    }
    std::remove(path.c_str());
}

// A device read whole would never end: it is bounded, with what to do instead.
TEST(ScriptFile, DevicesAreBounded) {
    replay::ScriptFile file;
    std::string error;
    EXPECT_FALSE(file.open("/dev/zero", error));
    EXPECT_EQ(error, "cannot read /dev/zero: more than 256 MB from a pipe or device, which is held whole; save it to "
                     "a file to play it");
}

// Outside bytes in a message: controls, NUL, DEL, C1 controls and broken UTF-8 escaped; text kept.
TEST(Script, ShownEscapesWhatATerminalWouldObey) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text, spaces & punctuation!", "plain text, spaces & punctuation!"},
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"\x1B[2J", "\\x1B[2J"},
        {std::string("tilt\0sand", 9), "tilt\\x00sand"},
        {"a\tb\r\nc\x7F", "a\\tb\\r\\nc\\x7F"},
        {"gr\xC3\xA4ins \xE2\x86\x92 \xF0\x9F\x8C\x8A", "gr\xC3\xA4ins \xE2\x86\x92 \xF0\x9F\x8C\x8A"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},           // CSI as a C1 control in UTF-8
        {"\x9B" "2J", "\\x9B2J"},                    // and as a lone 8-bit byte
        {"\xC0\xAF \xED\xA0\x80 \xE2\x86", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x86"},  // overlong, surrogate, cut
    };
    for (const Case& c : cases) EXPECT_EQ(replay::shown(c.in), c.out) << replay::escapeBytes(c.in);
}
