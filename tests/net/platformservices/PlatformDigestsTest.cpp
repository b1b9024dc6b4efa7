/*
 * Checks the digest and base64 builtins by calling them by name with one argument and comparing
 * the text they return. String digests are held against fixed figures, and file digests against
 * fixed figures or the digest of the same text in memory. The file test also covers which folder
 * is searched first and what comes back when there is nothing to digest.
 */
#include "net/platformservices/PlatformTestSupport.h"

#include "net/platformservices/PlatformDigests.h"

namespace {

using platformtest::Args;
using platformtest::PlatformWorld;

class PlatformDigests : public PlatformWorld {
protected:
    // Works for any builtin that takes one text and returns text, so the file and base64 tests use
    // it too. The text passes as a C string and therefore ends at its first zero byte.
    std::string Digest(const char* name, const std::string& text) {
        Args args;
        args.Str(text.c_str());
        return Text(name, args);
    }
};

// RFC 1321 and FIPS 180 vectors; the unicode forms digest 16-bit units,
// their figures computed by Python's hashlib.
TEST_F(PlatformDigests, PublishedAndUnitVectors) {
    // The unicode forms decode the UTF-8 first, then digest each unit low byte first: "abc"
    // becomes 61 00 62 00 63 00, and the two bytes C3 A9 become the single unit E9 00.
    struct Case {
        const char* function;
        const char* text;
        const char* digest;
    } cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5_string_utf8", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        {"md5_string_unicode", "\xC3\xA9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
        // U+1F600: its low 16 bits, then 1.
        {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
        {"sha1_string_unicode", "\xF0\x9F\x98\x80", "c7caa935d2910f33488d8a17bd12be06d29cee1c"},
    };
    for (const Case& c : cases) EXPECT_EQ(Digest(c.function, c.text), c.digest) << c.function << " " << c.text;
    // 0x1F600 splits into F600 and 0001, stored as 00 F6 01 00. This is not the surrogate pair
    // D83D DE00, so a standard UTF-16 encoder would change the digests above.
    EXPECT_EQ(Digest_Utf16Units("\xF0\x9F\x98\x80"), (std::vector<uint8_t>{0x00, 0xF6, 0x01, 0x00}));
    // A number argument is digested as its text.
    Args number;
    number.Num(12);
    EXPECT_EQ(Text("md5_string_utf8", number), Digest("md5_string_utf8", "12"));
}

// both.txt has different text in each folder, so its digest shows which copy was read. A name that
// is not found, or a path climbing out with "..", gives empty text rather than an error.
TEST_F(PlatformDigests, FilesFromTheSaveSideBeforeTheGamesFolder) {
    WriteFile(save + "/both.txt", "saved side");
    WriteFile(game + "/both.txt", "shipped side");
    WriteFile(game + "/shipped.txt", "shipped side");
    EXPECT_EQ(Digest("md5_file", "both.txt"), "0cbe757c30127656ecd3821420fbbf16");
    EXPECT_EQ(Digest("md5_file", "shipped.txt"), "06851bd571e2c96882a055fb7de5b698");
    EXPECT_EQ(Digest("sha1_file", "shipped.txt"), "6351020142ac099a0e7310e5ff307de5cabb4539");
    EXPECT_EQ(Digest("md5_file", "nowhere.txt"), "");
    EXPECT_EQ(Digest("sha1_file", "../outside/escape.txt"), "");
    // Longer than one 2048-byte piece.
    const std::string big(5000, 'z');
    // 5000 bytes make two full pieces and a last one of 904, so both the carry between pieces and
    // the short end are covered.
    WriteFile(save + "/big.txt", big);
    EXPECT_EQ(Digest("md5_file", "big.txt"), Digest("md5_string_utf8", big));
    EXPECT_EQ(Digest("sha1_file", "big.txt"), Digest("sha1_string_utf8", big));
    // A folder of that name exists but holds no bytes to digest.
    std::filesystem::create_directories(save + "/folder.txt");
    // Empty text, not d41d8cd98f00b204e9800998ecf8427e, which is the MD5 of zero bytes.
    EXPECT_EQ(Digest("md5_file", "folder.txt"), "");
}

// Decoding stops at the first character outside the alphabet: "aGVs!bG8=" gives "hel", where
// skipping the mark would give "hello". Missing padding is accepted, so "YQ" gives "a". "YQBi"
// decodes to 61 00 62, and the text ends before the zero.
TEST_F(PlatformDigests, Base64BothWays) {
    struct Case {
        const char* function;
        const char* in;
        const char* out;
    } cases[] = {
        {"base64_encode", "abc", "YWJj"},       {"base64_encode", "a", "YQ=="},
        {"base64_encode", "", ""},              {"base64_encode", "hello world", "aGVsbG8gd29ybGQ="},
        {"base64_decode", "YWJj", "abc"},       {"base64_decode", "aGVs!bG8=", "hel"},
        {"base64_decode", "YQ", "a"},           {"base64_decode", "YQBi", "a"}, // stops at a decoded zero byte
        {"base64_decode", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Digest(c.function, c.in), c.out) << c.function << " " << c.in;
}

} // namespace
