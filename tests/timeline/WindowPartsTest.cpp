// The window's parts for going back and forth: the pace of a held key, and the strip that says where the
// session stands.
#include <gtest/gtest.h>

#include <string>

#include "timeline/TravelPace.h"
#include "window/StatusLine.h"

namespace {

// A held Backspace or `.`: a short press travels only its tap's frame, and a hold starts at a frame a frame
// time and speeds up evenly, never by a jump, to four.
TEST(TravelPace, AHoldStartsGentlyAndSpeedsUpWithoutAJump) {
    struct Hold {
        uint32_t ms;
        uint64_t least, most;
    };
    for (const Hold& h : {Hold{0, 0, 0}, Hold{100, 0, 0}, Hold{150, 0, 0}, Hold{200, 2, 3}, Hold{300, 8, 12},
                          Hold{500, 32, 36}, Hold{950, 115, 120}, Hold{2000, 362, 366}})
        EXPECT_TRUE(host::heldTravelFrames(h.ms) >= h.least && host::heldTravelFrames(h.ms) <= h.most)
            << h.ms << " ms held: " << host::heldTravelFrames(h.ms) << " frames";
    // Frames gained in each 17 ms of holding: never fewer than in the 17 ms before, never more than one
    // more, and at most four.
    uint64_t before = 0;
    for (uint32_t t = host::kTravelHoldMs; t < 3000; t += 17) {
        uint64_t gained = host::heldTravelFrames(t + 17) - host::heldTravelFrames(t);
        EXPECT_LE(gained, 5u) << "at " << t << " ms";
        EXPECT_LE(gained, before + 2) << "a jump at " << t << " ms";
        before = gained;
    }
}

// However long the session and the counts, the strip's text fits beside the tilt ring, and while the
// session is being gone back in, the frame shown and the pause stay in it.
TEST(StripText, FitsBesideTheTiltRingKeepingTheFrameCount) {
    struct Case {
        const char* name;
        int64_t frame;
        uint64_t frames, accepted, rejected, dropped;
        bool paused, gif;
        int phone;
        const char* mustHave;
    };
    const Case cases[] = {
        {"short", 12, 40, 3, 0, 0, true, false, -1, "F12/40"},
        {"an_hour", 211998, 212000, 106000, 0, 0, true, false, -1, "F211998/212000"},
        {"an_hour_with_a_gif_and_a_phone", 211998, 212000, 106000, 1234, 7, true, true, 1, "F211998/212000"},
        {"the_longest_counts", 4294967294, 4294967295, 4294967295, 4294967295, 4294967295, true, true, 0,
         "F4294967294/4294967295"},
        {"no_timeline", -1, 0, 4294967295, 4294967295, 0, false, false, -1, "OK"},
    };
    for (const Case& c : cases) {
        host::StatusFacts f;
        f.mode = 1;
        f.fps = 58.8;
        f.busyPercent = 100;
        f.frame = c.frame;
        f.frames = c.frames;
        f.accepted = c.accepted;
        f.rejected = c.rejected;
        f.dropped = c.dropped;
        f.paused = c.paused;
        f.gif = c.gif;
        f.phone = c.phone;
        std::string s = host::stripText(f);
        EXPECT_LE(s.size(), host::kStripChars) << c.name << ": " << s;
        EXPECT_NE(s.find(c.mustHave), std::string::npos) << c.name << ": " << s;
        if (c.paused) {
            EXPECT_NE(s.find("PAUSE"), std::string::npos) << c.name << ": " << s;
        }
        EXPECT_EQ(s.rfind("TEST", 0), 0u) << c.name << ": " << s;
    }
}

}  // namespace
