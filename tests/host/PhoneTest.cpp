// The phone board's checks of what a phone sends, and the board it makes of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "phone/PhoneBoard.h"
#include "phone/PhoneCert.h"
#include "phone/PhoneServer.h"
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

TEST(PhoneBoard, APhoneSilentForASecondEasesBackToLevelUntilItSendsAgain) {
    uint64_t now = 0;
    host::PhoneBoard board([&now] { return now; });
    ASSERT_TRUE(board.connect());
    board.message("600,-800,100", 12);
    now = host::kPhoneSilentMs - 1;
    EXPECT_EQ(board.readingAt(10).x, 600);  // quiet, but not for long

    // Silent: the keys' return to level, from the last tilt, as on a disconnect.
    now = host::kPhoneSilentMs;
    host::KeyTilt keys;
    keys.set({0.6, -0.8});
    host::Reading r{};
    for (uint32_t ms = 20; ms <= 3000; ms += 10, now += 10) {
        r = board.readingAt(ms);
        host::Reading want = host::readingFor(keys.tilt());
        ASSERT_EQ(r.x, want.x) << ms;
        ASSERT_EQ(r.y, want.y) << ms;
        keys.advance(0, 10);
    }
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.z, 1000);
    EXPECT_TRUE(board.stats().connected);  // still connected: the server lets it go later

    // It speaks again: its reading at once.
    board.message("-200,300,900", 12);
    r = board.readingAt(3010);
    EXPECT_EQ(r.x, -200);
    EXPECT_EQ(r.y, 300);
}

TEST(PhoneServerLog, ALineRepeatedIsCountedAndPrintedAtMostOnceASecond) {
    host::LogLimiter log;
    struct Step {
        const char* line;
        uint64_t ms;
        const char* printed;
    };
    const Step steps[] = {
        {"accept: errno 24\n", 0, "accept: errno 24\n"},
        {"accept: errno 24\n", 1, ""},
        {"accept: errno 24\n", 999, ""},
        {"accept: errno 24\n", 1000, "phone server: (the line above 3 more times)\n"},
        {"accept: errno 24\n", 1500, ""},
        {"other\n", 1600, "phone server: (the line above 1 more time)\nother\n"},
        {"other\n", 3000, "phone server: (the line above 1 more time)\n"},
        {"accept: errno 24\n", 3001, "accept: errno 24\n"},
    };
    for (const Step& step : steps) EXPECT_EQ(log.take(step.line, step.ms), step.printed) << step.ms;
    EXPECT_EQ(log.flush(), "");
    // 500,000 lines a minute come to one a second.
    size_t printed = 0;
    for (uint64_t i = 0; i < 500000; ++i) printed += !log.take("x\n", 10000 + i * 60000 / 500000).empty();
    EXPECT_LE(printed, 61u);
    EXPECT_NE(log.flush(), "");
}

// The certificate's folder and key as the player finds them: each row sets up a home, and the result is
// either a private key made or used, or a refusal that says what to do, with nothing made that should not be.
class PhoneCertificate : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/phone-cert-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        tmp = dir;
        for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* was = std::getenv(v);
            saved.emplace_back(v, was ? std::optional<std::string>(was) : std::nullopt);
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::string rm = "rm -rf '" + tmp + "'";
        ASSERT_EQ(std::system(rm.c_str()), 0);
    }
    static void env(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    bool exists(const std::string& path) const {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }
    unsigned mode(const std::string& path) const {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
    }
    std::string tmp;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(PhoneCertificate, OnlyAPrivateFolderOfTheUsersOwnHoldsTheKey) {
    struct Case {
        const char* name;
        std::optional<std::string> home, xdg;  // relative to the test's folder; "" for the folder itself
        std::function<void(const std::string& tmp)> setUp;
        const char* refusal;                   // nullptr: the key is made (or used) in `folder`
        const char* folder;
        const char* absent;                    // a path that must not have been made
    };
    auto run = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    const Case cases[] = {
        {"a home without .config", "", std::nullopt, nullptr, nullptr, ".config/pokitto-sand", nullptr},
        {"XDG_CONFIG_HOME missing, its folder there", std::nullopt, "config", nullptr, nullptr, "config/pokitto-sand",
         nullptr},
        {"HOME pointing nowhere", "missing/x", std::nullopt, nullptr, "missing/x: No such file or directory",
         nullptr, "missing"},
        {"XDG_CONFIG_HOME two folders deep in nothing", "", "a/b", nullptr, "/a: No such file or directory",
         nullptr, "a"},
        {"no HOME", std::nullopt, std::nullopt, nullptr, "HOME is not set", nullptr, ".config"},
        {"a relative HOME", "rel", std::nullopt, nullptr, "HOME is not an absolute path", nullptr, "rel"},
        {"a folder others can read", "", std::nullopt,
         [&](const std::string& t) { run("mkdir -p '" + t + "/.config/pokitto-sand' && chmod 755 '" + t + "/.config/pokitto-sand'"); },
         "chmod 700", nullptr, ".config/pokitto-sand/phone-key.pem"},
        {"a folder others can write", "", std::nullopt,
         [&](const std::string& t) { run("mkdir -p '" + t + "/.config/pokitto-sand' && chmod 730 '" + t + "/.config/pokitto-sand'"); },
         "chmod 700", nullptr, ".config/pokitto-sand/phone-key.pem"},
        {"a key others can read", "", std::nullopt, nullptr, nullptr, ".config/pokitto-sand", nullptr},  // made, then:
        {"a link planted where the key is written", "", std::nullopt,
         [&](const std::string& t) {
             run("mkdir -p '" + t + "/.config/pokitto-sand' && chmod 700 '" + t + "/.config/pokitto-sand' && echo victim > '" +
                 t + "/victim' && ln -s '" + t + "/victim' '" + t + "/.config/pokitto-sand/phone-key.pem.new'");
         },
         nullptr, ".config/pokitto-sand", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("rm -rf '" + tmp + "' && mkdir -m 700 '" + tmp + "'");
        // Unset, the test's folder (""), a relative path as it stands ("rel"), or a path in the test's folder.
        auto at = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
            if (!v || *v == "rel") return v;
            return v->empty() ? tmp : tmp + "/" + *v;
        };
        env("HOME", at(c.home));
        env("XDG_CONFIG_HOME", at(c.xdg));
        if (c.setUp) c.setUp(tmp);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(::chdir(tmp.c_str()), 0);  // where a key without a home once landed
        host::ConfigFolder folder;
        host::Certificate cert;
        std::string error;
        bool ok = host::configDirectory(folder, error) && host::ensureCertificate(folder, {"127.0.0.1"}, cert, error);
        ASSERT_EQ(::chdir(cwd), 0);
        if (c.refusal) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        } else {
            ASSERT_TRUE(ok) << error;
            std::string dir = tmp + "/" + c.folder;
            EXPECT_EQ(cert.keyPath, dir + "/phone-key.pem");
            EXPECT_EQ(mode(dir), 0700u);
            EXPECT_EQ(mode(cert.keyPath), 0600u);
            EXPECT_FALSE(exists(cert.keyPath + ".new"));
        }
        if (c.absent) {
            EXPECT_FALSE(exists(tmp + "/" + c.absent)) << c.absent;
        }
        if (exists(tmp + "/victim")) {
            std::ifstream victim(tmp + "/victim");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim\n");
        }
        if (std::string(c.name) == "a key others can read") {
            // The key made above, opened to others: refused, not used, not replaced.
            ASSERT_EQ(::chmod(cert.keyPath.c_str(), 0644), 0);
            EXPECT_FALSE(host::ensureCertificate(folder, {"127.0.0.1"}, cert, error));
            EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
            EXPECT_EQ(mode(cert.keyPath), 0644u);
            ASSERT_EQ(::chmod(cert.keyPath.c_str(), 0600), 0);
            EXPECT_TRUE(host::ensureCertificate(folder, {"127.0.0.1"}, cert, error)) << error;
            EXPECT_FALSE(cert.made);
        }
    }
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
