/*
 * Feeds replay script text through parseScript as a stream and compares the parsed header fields,
 * events and error text with expected values. The parse helper serves the scripts that must be
 * accepted; the malformed ones call parseScript directly because they need its false result and
 * its message. A last test sends every byte value through escapeBytes and back through the parser.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Script.h"

namespace {
// A refused script fails the test but still returns s, so callers check the event count with
// ASSERT before they index.
replay::Script parse(const std::string& text) {
    std::istringstream in(text);
    replay::Script s;
    std::string error;
    EXPECT_TRUE(replay::parseScript(in, "s.txt", s, error)) << error;
    return s;
}
}  // namespace

TEST(Script, ReadsEventsCommentsHeaderAndCrlf) {
    // Only the first space after "serial" separates: the second one in the last line is data, so
    // those bytes begin with a space.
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
    ASSERT_EQ(s.events.size(), 5u);
    EXPECT_EQ(s.events[0].kind, replay::ScriptEvent::Press);
    EXPECT_EQ(s.events[0].button, 0);
    EXPECT_EQ(s.events[1].frame, 3u);
    EXPECT_EQ(s.events[1].kind, replay::ScriptEvent::Release);
    EXPECT_EQ(s.events[1].button, 6);
    EXPECT_EQ(s.events[2].bytes, "x1y-2z3#\r\n");  // the CR of the CRLF file is no byte
    EXPECT_EQ(s.events[3].bytes, "");
    // The length is explicit because the bytes contain a NUL, where a plain literal would end: 12
    // characters of text and spaces, then tab, backslash, NUL and 0xFF make 16.
    EXPECT_EQ(s.events[4].bytes, std::string(" two spaces \t\\\0\xff", 16));
}

TEST(Script, MalformedLinesNameFileLineAndFault) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 press b\n2 jump a\n", "s.txt:2: unknown action 'jump'"},
        {"1 press q\n", "s.txt:1: unknown button 'q'"},
        {"-1 press a\n", "s.txt:1: negative frame"},
        {"x press a\n", "s.txt:1: expected a frame number"},
        {"1 serial a\\qb\n", "s.txt:1: unknown escape '\\q'"},
        {"1 serial \\x4\n", "s.txt:1: escape '\\x' needs two hex digits"},
        {"1 press\n", "s.txt:1: missing button"},
        {"1 press a b\n", "s.txt:1: unexpected 'b'"},
        {"1\n", "s.txt:1: missing action"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        replay::Script s;
        std::string error;
        EXPECT_FALSE(replay::parseScript(in, "s.txt", s, error)) << c.text;
        // rfind from position 0 matches only at the start, so this is a prefix test and the
        // message may go on after the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
    }
}

TEST(Script, EscapedBytesReadBackUnchanged) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    replay::Script s = parse("9 serial " + replay::escapeBytes(all) + "\n");
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].bytes, all);
}
