#include "platform/SecureRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every 64-byte stretch holds a non-zero byte: a zero-filled buffer left
// unfilled anywhere shows, while 64 zero bytes from the source are 2^-512.
// A plain pointer walk: test code is built without optimisation, and this
// reads 80 MB.
bool SecureRandomTest_NoZeroStretch(const std::vector<uint8_t>& bytes) {
    size_t run = 0;
    for (const uint8_t *p = bytes.data(), *end = p + bytes.size(); p != end; ++p) {
        // The count runs over any alignment, so a stretch that starts in the middle of a block is
        // found too. A buffer under 64 bytes can never fail, which is why the callers leave the
        // 16-byte case out.
        run = *p == 0 ? run + 1 : 0;
        if (run >= 64) return false;
    }
    return true;
}

TEST(SecureRandom, FillsEveryByteAndDiffersBetweenCalls) {
    // 40 MiB is more than one getrandom call gives.
    for (size_t size : {size_t(16), size_t(64), size_t(4097), size_t(1) << 20, size_t(40) << 20}) {
        std::vector<uint8_t> first(size, 0), second(size, 0);
        ASSERT_TRUE(platform::SecureRandom(first.data(), size)) << size;
        ASSERT_TRUE(platform::SecureRandom(second.data(), size)) << size;
        EXPECT_TRUE(size < 64 || SecureRandomTest_NoZeroStretch(first)) << size;
        EXPECT_TRUE(size < 64 || SecureRandomTest_NoZeroStretch(second)) << size;
        EXPECT_NE(first, second) << size;
    }
    uint8_t none = 0x5A;
    // A request for no bytes succeeds, and the marker value shows that nothing was written.
    EXPECT_TRUE(platform::SecureRandom(&none, 0));
    EXPECT_EQ(none, 0x5A);
}

// A stand-in source that writes a counting sequence, a few bytes a call,
// and is interrupted every other call.
uint8_t s_nextByte = 0;
int s_calls = 0;
int s_failWith = 0;

ssize_t SecureRandomTest_Choppy(void* out, size_t count) {
    // Odd calls deliver and even ones are interrupted, so the first call always gives bytes.
    if (++s_calls % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    const size_t n = count < 7 ? count : 7;
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(out)[i] = s_nextByte++;
    return ssize_t(n);
}

ssize_t SecureRandomTest_Failing(void*, size_t) {
    errno = s_failWith;
    return -1;
}

class SecureRandomSource : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/secure_random_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        s_nextByte = 0;
        s_calls = 0;
    }
    void TearDown() override {
        // Both overrides outlive a test, so they are cleared before the folder with the device
        // file goes.
        platform::SetSecureRandomCall(nullptr);
        platform::SetSecureRandomDevice(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string WriteDevice(const std::vector<uint8_t>& bytes) {
        const std::string path = m_dir + "/device";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string m_dir;
};

TEST_F(SecureRandomSource, ShortAndInterruptedReadsAreJoinedInOrder) {
    platform::SetSecureRandomCall(SecureRandomTest_Choppy);
    std::vector<uint8_t> bytes(1000, 0);
    ASSERT_TRUE(platform::SecureRandom(bytes.data(), bytes.size()));
    // The expected value wraps at 256 just as s_nextByte does; a byte lost or written twice at a
    // join would shift all that follow.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], uint8_t(i)) << i;
    // 1000 bytes at 7 a call take 142 full reads and one of 6, so 143 deliveries with 142
    // interruptions between them: 285 calls, just over 284.
    EXPECT_GT(s_calls, 2 * 142);
}

TEST_F(SecureRandomSource, AFailedCallFallsBackToTheDeviceOrFails) {
    std::vector<uint8_t> device(300);
    // The values step by 7 modulo 256 (index 37 gives 260, stored as 4), so a skipped or repeated
    // byte shows in the comparison.
    for (size_t i = 0; i < device.size(); ++i) device[i] = uint8_t(i * 7 + 1);
    const std::string path = WriteDevice(device);
    const std::string missing = m_dir + "/none";
    struct Case {
        int error;
        const char* device;
        size_t size;
        bool filled;
    } const cases[] = {
        {ENOSYS, path.c_str(), 300, true},  // the whole device read
        {EPERM, path.c_str(), 17, true},    // a sandbox's refusal, same path
        {ENOSYS, path.c_str(), 301, false}, // the device ends first
        {ENOSYS, missing.c_str(), 8, false},
    };
    for (const Case& c : cases) {
        s_failWith = c.error;
        platform::SetSecureRandomCall(SecureRandomTest_Failing);
        platform::SetSecureRandomDevice(c.device);
        std::vector<uint8_t> bytes(c.size, 0);
        EXPECT_EQ(platform::SecureRandom(bytes.data(), bytes.size()), c.filled) << c.size << " " << c.device;
        // The contents are compared only after success; what a failed fill leaves in the buffer is
        // not checked.
        if (c.filled) {
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), device.begin())) << c.size;
        }
    }
}

TEST_F(SecureRandomSource, TheSystemDeviceServesWithoutTheCall) {
    // No device is named here, so the fallback has to open its default one.
    s_failWith = ENOSYS;
    platform::SetSecureRandomCall(SecureRandomTest_Failing);
    std::vector<uint8_t> first(4096, 0), second(4096, 0);
    ASSERT_TRUE(platform::SecureRandom(first.data(), first.size()));
    ASSERT_TRUE(platform::SecureRandom(second.data(), second.size()));
    EXPECT_TRUE(SecureRandomTest_NoZeroStretch(first));
    EXPECT_NE(first, second);
}

} // namespace
