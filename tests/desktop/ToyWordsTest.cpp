// A toy's words in the window's F1 help: its title and controls in the strip's capitals, wrapped to the
// box, cut to the room left above the keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/StripFont.h"
#include "window/WindowImpl.h"

namespace {

using host::ToyWords;
using host::toyHelpLines;

TEST(ToyHelp, TitleThenTheControlsItNamesInCapitals) {
    ToyWords w{"ball", "a ball", "rolls the ball", "", "changes its colour", nullptr, "not used"};
    EXPECT_EQ(toyHelpLines(w, 50, 10),
              (std::vector<std::string>{"BALL", "TILT: ROLLS THE BALL", "A: CHANGES ITS COLOUR", "C: NOT USED"}));
    ToyWords none{};
    EXPECT_TRUE(toyHelpLines(none, 50, 10).empty()) << "a toy that says nothing adds no line";
}

TEST(ToyHelp, LongTextWrapsAtSpacesAndEveryLineFitsTheFont) {
    ToyWords w{"t", "", "", "one two three four five six seven", "", "", ""};
    std::vector<std::string> lines = toyHelpLines(w, 12, 10);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "ARROWS: ONE");
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 12u) << l;
        for (char c : l) EXPECT_TRUE(c == ' ' || host::glyphRows(c)) << "no glyph for '" << c << "' in " << l;
    }
    // A word longer than a line is cut where the line ends.
    ToyWords longWord{"abcdefghijklmnopqrstuvwxyz", "", "", "", "", "", ""};
    EXPECT_EQ(toyHelpLines(longWord, 10, 10)[0], "ABCDEFGHIJ");
    // So is one on a line of its own, after the indent.
    ToyWords longLater{"", "", "", "", "x abcdefghijklmnopqrstuvwxyz", "", ""};
    lines = toyHelpLines(longLater, 10, 10);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "A: X");
    EXPECT_EQ(lines[1], "  ABCDEFGH");
}

TEST(ToyHelp, MoreLinesThanRoomEndInDots) {
    ToyWords w{"t", "", "a", "b", "c", "d", "e"};
    std::vector<std::string> lines = toyHelpLines(w, 50, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "ARROWS: B..");
}

}  // namespace
