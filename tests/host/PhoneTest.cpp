// The phone board's checks of what a phone sends, and the board it makes of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "phone/PhoneBoard.h"
#include "phone/Qr.h"

namespace {

using host::PhoneMessage;

TEST(PhoneReading, OnlyThreeWholeNumbersWithinTheBoundAreReadings) {
    struct Case {
        const char* text;
        PhoneMessage want;
        host::Reading reading;
    };
    const Case cases[] = {
        {"0,0,1000", PhoneMessage::Reading, {0, 0, 1000}},
        {"-3000,3000,-0", PhoneMessage::Reading, {-3000, 3000, 0}},
        {"0012,-7,3", PhoneMessage::Reading, {12, -7, 3}},
        {"3001,0,0", PhoneMessage::OutOfRange, {}},
        {"0,0,-3001", PhoneMessage::OutOfRange, {}},
        {"0,99999999999999999999999,0", PhoneMessage::OutOfRange, {}},
        {"", PhoneMessage::Malformed, {}},
        {"1,2", PhoneMessage::Malformed, {}},
        {"1,2,3,", PhoneMessage::Malformed, {}},
        {"1,2,3,4", PhoneMessage::Malformed, {}},
        {"1,,3", PhoneMessage::Malformed, {}},
        {"-,1,2", PhoneMessage::Malformed, {}},
        {"+1,2,3", PhoneMessage::Malformed, {}},
        {" 1,2,3", PhoneMessage::Malformed, {}},
        {"1,2,3\n", PhoneMessage::Malformed, {}},
        {"1.5,2,3", PhoneMessage::Malformed, {}},
        {"1e3,2,3", PhoneMessage::Malformed, {}},
        {"NaN,0,0", PhoneMessage::Malformed, {}},
        {"Infinity,0,0", PhoneMessage::Malformed, {}},
        {"5000,1,x", PhoneMessage::Malformed, {}},  // malformed wins over out of range
    };
    for (const Case& c : cases) {
        host::Reading r{-1, -1, -1};
        EXPECT_EQ(host::parsePhoneReading(c.text, std::strlen(c.text), r), c.want) << c.text;
        if (c.want == PhoneMessage::Reading) {
            EXPECT_EQ(r.x, c.reading.x) << c.text;
            EXPECT_EQ(r.y, c.reading.y) << c.text;
            EXPECT_EQ(r.z, c.reading.z) << c.text;
        }
    }
    // A NUL inside the message is a byte like any other, not its end.
    host::Reading r{};
    EXPECT_EQ(host::parsePhoneReading("1,2,3\0", 6, r), PhoneMessage::Malformed);
}

TEST(PhoneBoard, HoldsTheLatestReadingRefusesASecondPhoneAndEasesToLevelWhenItGoes) {
    host::PhoneBoard board;
    auto at = [&](uint32_t ms) { return board.readingAt(ms); };
    host::Reading r = at(0);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.z, 1000);  // level before any phone

    ASSERT_TRUE(board.connect());
    EXPECT_FALSE(board.connect());
    board.message("600,-800,100", 12);
    board.message("bad", 3);
    board.message("9000,0,0", 8);
    r = at(10);
    EXPECT_EQ(r.x, 600);
    EXPECT_EQ(r.y, -800);
    EXPECT_EQ(r.z, 100);  // the phone's own z, not one made up from x and y
    r = at(20);
    EXPECT_EQ(r.x, 600);

    board.disconnect();
    host::PhoneBoard::Stats s = board.stats();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.connections, 1u);
    EXPECT_EQ(s.refused, 1u);
    EXPECT_EQ(s.readings, 1u);
    EXPECT_EQ(s.malformed, 1u);
    EXPECT_EQ(s.outOfRange, 1u);

    // The keys' return to level: the same decay, line by line, from the phone's last tilt.
    host::KeyTilt keys;
    keys.set({0.6, -0.8});
    for (uint32_t ms = 30; ms <= 3000; ms += 10) {
        r = at(ms);
        host::Reading want = host::readingFor(keys.tilt());
        ASSERT_EQ(r.x, want.x) << ms;
        ASSERT_EQ(r.y, want.y) << ms;
        ASSERT_EQ(r.z, want.z) << ms;
        keys.advance(0, 10);
    }
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 1000);

    // A reading that arrives with no phone connected (a late message of the one gone) moves nothing.
    board.message("100,100,900", 11);
    EXPECT_EQ(at(3010).x, 0);
    ASSERT_TRUE(board.connect());
    EXPECT_EQ(at(3020).x, 0);  // connected, no reading yet: still level
}

TEST(PhoneQr, EncodesTheAddressAsAQrCode) {
    host::QrCode qr;
    ASSERT_TRUE(host::makeQr("https://192.168.100.200:65535/0123456789ABCDEF01234567/", qr));
    EXPECT_GE(qr.size, 21);
    EXPECT_EQ((qr.size - 17) % 4, 0);  // a QR version's side
    // The finder pattern in the top left corner: a dark ring, a light ring, a dark centre.
    EXPECT_TRUE(qr.at(0, 0) && qr.at(6, 6) && !qr.at(1, 1) && qr.at(3, 3) && !qr.at(7, 7));
    std::string plain = host::qrForTerminal(qr, false);
    size_t rows = 0;
    for (char c : plain) rows += c == '\n';
    EXPECT_EQ(rows, static_cast<size_t>((qr.size + 4 + 1) / 2));
}

}  // namespace
