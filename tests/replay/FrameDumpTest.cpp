/*
 * Writes frames through FrameDump to real paths and checks the file's bytes and the error texts. A
 * dump is opened, written and closed in that order, and a failed write is reported by close.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FrameDump.h"

TEST(FrameDump, FramesFollowEachOther) {
    // The process id keeps test processes that run at the same time off each other's file.
    std::string path = testing::TempDir() + "dump-" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> a(replay::kFrameBytes, 1), b(replay::kFrameBytes, 2);
    replay::FrameDump dump;
    std::string error;
    ASSERT_TRUE(dump.open(path, error)) << error;
    dump.write(a.data());
    dump.write(b.data());
    ASSERT_TRUE(dump.close(error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::remove(path.c_str());
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(got, a);
}

// A failure names the file and the system's reason, at open or at the end.
TEST(FrameDump, FailuresSayWhy) {
    replay::FrameDump dump;
    std::string error;
    EXPECT_FALSE(dump.open("/no-such-dir/d.bin", error));
    EXPECT_EQ(error, "cannot write dump /no-such-dir/d.bin: No such file or directory");
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(dump.open("/dev/full", error)) << error;
    std::vector<uint8_t> frame(replay::kFrameBytes, 0);
    // /dev/full can be opened but refuses data with "no space", so the failure has to survive
    // these calls until close returns it.
    for (int i = 0; i < 4; ++i) dump.write(frame.data());
    EXPECT_FALSE(dump.close(error));
    EXPECT_EQ(error, "writing dump /dev/full failed: No space left on device");
}
