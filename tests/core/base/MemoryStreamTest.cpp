/*
 * Checks a byte stream in memory: growth, fixed-width and string records, seeking, hex conversion,
 * views of foreign memory, and zlib decompression into a new stream. Position and size are
 * separate, and much follows from that: a seek may go past the end, reads there give zero, and a
 * later write fills the gap. Hex output covers bytes before the position, whereas Contents takes
 * the whole block with its spare bytes, so each test picks the one that shows what it examines.
 */
#include "core/base/MemoryStream.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Contents(const MemoryStream& s) {
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}

std::string Hex(const MemoryStream& s) {
    char* text = nullptr;
    s.ConvertToHex(&text);
    std::string result = text ? text : "<none>";
    if (text) MemoryManager::Free(text);
    return result;
}

// Collects what the log console prints while a test runs.
class LogCapture {
public:
    // The console has one sink, with this object as its user pointer, so one capture can be active
    // at a time. The destructor unhooks it before the text is destroyed.
    LogCapture() { Console_SetSink(&LogCapture::Sink, this); }
    ~LogCapture() { Console_SetSink(nullptr, nullptr); }
    const std::string& Text() const { return m_text; }

private:
    static void Sink(const tagIConsole* console, const char* text, void* user) {
        // The sink is told which console printed; text from consoles other than the log is
        // dropped.
        if (console == g_LogConsole) static_cast<LogCapture*>(user)->m_text += text;
    }
    std::string m_text;
};

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
    // Starts as the worst-case size for the buffer. The compress call then stores the real length
    // here, and the buffer is cut to it.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(length);
    EXPECT_EQ(compress(out.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(length);
    return out;
}

// A linear congruential generator in wrapping 32-bit arithmetic, so a seed gives the same bytes on
// each run. Bits 16 to 23 are taken because the lowest bits of such a generator repeat after short
// periods.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> data(n);
    uint32_t x = seed;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

TEST(MemoryStream, NewStreamIsClearedBlockOfTheGivenSize) {
    MemoryStream s(16);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(Contents(s), std::vector<uint8_t>(16, 0));
    MemoryStream empty;
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.Data(), nullptr);
}

TEST(MemoryStream, SingleByteWritesGrowOneTwoFour) {
    // Growth takes the larger of twice the size and position plus count. From 0 that gives 1, 2
    // and then 4, leaving one cleared spare byte after the third write.
    MemoryStream s(0);
    const uint8_t b = 7;
    EXPECT_EQ(s.Write(&b, 1), 1);
    EXPECT_EQ(s.GetSize(), 1);
    s.Write(&b, 1);
    EXPECT_EQ(s.GetSize(), 2);
    s.Write(&b, 1);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_EQ(Contents(s), (std::vector<uint8_t>{7, 7, 7, 0}));
}

TEST(MemoryStream, LargeWriteGrowsToPositionPlusCount) {
    MemoryStream s(4);
    const auto data = Pattern(100, 1);
    // Twice the size is only 8, so the 100 bytes needed decide the new size.
    EXPECT_EQ(s.Write(data.data(), 100), 100);
    EXPECT_EQ(s.GetSize(), 100);
}

TEST(MemoryStream, WriteRefusesNothingToWrite) {
    MemoryStream s(0);
    const uint8_t b = 1;
    EXPECT_EQ(s.Write(&b, 0), 0);
    EXPECT_EQ(s.Write(&b, -5), 0);
    // A null source is refused even with a positive count, and before anything grows.
    EXPECT_EQ(s.Write(nullptr, 3), 0);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(MemoryStream, WriteStringIsLengthWordThenBytes) {
    MemoryStream s(0);
    s.WriteString("abc");
    // Writing left the position at the end, so the stream is rewound before reading. The record
    // has a 4-byte length and no terminator, 7 bytes in all.
    s.Seek(0, 0);
    std::vector<uint8_t> bytes(7);
    EXPECT_EQ(s.Read(bytes.data(), 7), 7);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63}));
}

TEST(MemoryStream, WriteStringOfNoneIsZeroLength) {
    MemoryStream s(0);
    // A null string leaves just a length word of 0, the record an empty string would have.
    s.WriteString(nullptr);
    EXPECT_EQ(Hex(s), "00000000");
}

TEST(MemoryStream, FixedWidthValuesAreLittleEndian) {
    MemoryStream s(0);
    // In two's complement -2 is 0xFFFFFFFE, so its lowest byte FE comes first. The expected text
    // is split by record: 4, 8 and 8 bytes.
    s.WriteInteger(-2);
    s.WriteInt64(0x0102030405060708LL);
    s.WriteReal(1.0); // 0x3FF0000000000000
    EXPECT_EQ(Hex(s), "FEFFFFFF"
                      "0807060504030201"
                      "000000000000F03F");
}

TEST(MemoryStream, ConvertToHexCoversOnlyBytesBeforePosition) {
    MemoryStream s(0);
    // 258 is 0x0102, hence 02 01 00 00 in memory. The seeks that follow change only how much of it
    // is shown.
    s.WriteInteger(258);
    EXPECT_EQ(Hex(s), "02010000");
    s.Seek(2, 0);
    EXPECT_EQ(Hex(s), "0201");
    s.Seek(0, 0);
    EXPECT_EQ(Hex(s), "<none>");
}

TEST(MemoryStream, ConvertFromHexIgnoresOddLastCharacter) {
    MemoryStream s(0);
    s.WriteInteger(99);
    // Conversion replaces the old integer and rewinds. Five characters make two pairs, in either
    // letter case, and the fifth is dropped.
    s.ConvertFromHex("0aFF1");
    EXPECT_EQ(s.GetSize(), 2);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(Contents(s), (std::vector<uint8_t>{0x0A, 0xFF}));
}

TEST(MemoryStream, ConvertFromHexStopsAtFirstBadPair) {
    MemoryStream s(0);
    // The pair "G4" ends the conversion, so the good pairs "56" and "78" behind it are not used.
    s.ConvertFromHex("12G45678");
    EXPECT_EQ(Contents(s), (std::vector<uint8_t>{0x12}));

    MemoryStream t(8);
    t.Seek(3, 0);
    // A bad first pair leaves an empty stream at position 0, not the 8 bytes it had before.
    t.ConvertFromHex("G0AB");
    EXPECT_EQ(t.GetSize(), 0);
    EXPECT_EQ(t.GetPosition(), 0);
}

TEST(MemoryStream, ConvertFromEmptyHexChangesNothing) {
    MemoryStream s(0);
    s.WriteInteger(5);
    // Empty text differs from bad text: the old contents and position stay.
    s.ConvertFromHex("");
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(MemoryStream, HexRoundTripRestoresEveryRecord) {
    MemoryStream out(0);
    out.WriteInteger(-123456);
    out.WriteInt64(-9000000000LL);
    out.WriteReal(3.25);
    out.WriteString("hello");
    char* hex = nullptr;
    out.ConvertToHex(&hex);
    ASSERT_NE(hex, nullptr);

    MemoryStream in(0);
    in.ConvertFromHex(hex);
    MemoryManager::Free(hex);
    // The records take 4 + 8 + 8 + 4 + 5 = 29 bytes, while out has grown to 48. Hex covers just
    // the written part, so the size of in matches the position of out.
    EXPECT_EQ(in.GetSize(), out.GetPosition());
    EXPECT_EQ(in.ReadInteger(), -123456);
    EXPECT_EQ(in.ReadInt64(), -9000000000LL);
    EXPECT_EQ(in.ReadReal(), 3.25);
    EXPECT_EQ(in.ReadInteger(), 5); // the text's length word
    // Read adds no terminator, so the sixth byte must already be zero for the string comparison.
    char text[6] = {};
    EXPECT_EQ(in.Read(text, 5), 5);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(in.GetPosition(), in.GetSize());
}

TEST(MemoryStream, FixedReadWithTooFewBytesAnswersZeroWithoutMoving) {
    MemoryStream s(6);
    // Two bytes remain, too few for any fixed-width value. Such a read takes nothing, so the
    // unmoved position is what tells this 0 from a stored one.
    s.Seek(4, 0);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(MemoryStream, ReadCopiesOnlyWhatIsLeft) {
    MemoryStream s(0);
    const auto data = Pattern(10, 3);
    s.Write(data.data(), 10);
    // One write into an empty stream made it exactly 10 bytes, so 4 are left from here and no
    // spare ones follow.
    s.Seek(6, 0);
    uint8_t buffer[16] = {};
    EXPECT_EQ(s.Read(buffer, 16), 4);
    EXPECT_EQ(std::memcmp(buffer, data.data() + 6, 4), 0);
    EXPECT_EQ(s.Read(buffer, 16), 0);
    EXPECT_EQ(s.Read(nullptr, 4), 0);
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end; the unknown 9
// moves nothing. The start value is reached by a first seek, before the one under test.
struct SeekCase {
    const char* name;
    int64_t start;
    int32_t offset;
    int origin;
    int32_t expected;
};

// A 20-byte stream. Only positions below 0 are clamped.
const SeekCase kSeekCases[] = {
    {"BackFromCurrent", 10, -4, 1, 6},
    {"ForwardFromCurrent", 10, 5, 1, 15},
    {"FromStart", 10, 3, 0, 3},
    {"FromEnd", 10, -5, 2, 15},
    {"UnknownOriginStays", 10, 3, 9, 10},
    {"BeforeStartClampsToZero", 10, -40, 1, 0},
    {"BeforeStartFromEndClampsToZero", 10, -21, 2, 0},
    {"PastEndFromCurrentIsKept", 10, 40, 1, 50},
    {"PastEndFromEndIsKept", 10, 1, 2, 21},
    {"PastEndFromStartIsKept", 10, 25, 0, 25},
    // 0xFFFFFFFF from the start; its low 32 bits read back as -1.
    {"NegativeFromStartIsReadUnsigned", 10, -1, 0, -1},
};

class MemoryStreamSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(MemoryStreamSeek, LandsWhereAsked) {
    const SeekCase& c = GetParam();
    MemoryStream s(20);
    s.Seek(static_cast<int32_t>(c.start), 0);
    // The end is the size, 20: offset -5 from it gives 15, while -21 gives -1 and is clamped to 0.
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(s.GetPosition(), c.expected);
    EXPECT_EQ(s.GetSize(), 20) << "a seek never resizes";
}

INSTANTIATE_TEST_SUITE_P(MemoryStream, MemoryStreamSeek, ::testing::ValuesIn(kSeekCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryStream, SeekFromStartReadsTheOffsetUnsigned) {
    MemoryStream s(4);
    s.Seek(-1, 0);
    // The offset is widened without its sign to 4294967295. Position shows the full 64-bit value,
    // where GetPosition would give -1.
    EXPECT_EQ(s.Position(), int64_t{0xFFFFFFFF});
}

TEST(MemoryStream, WritePastTheEndGrowsToPositionPlusCountWithAZeroGap) {
    MemoryStream s(0);
    s.WriteInteger(0x04030201);
    // Bytes 4 to 9 are never written, so growth has to clear them or they would show whatever the
    // new block held.
    s.Seek(10, 0);
    s.WriteInteger(0x7F);
    EXPECT_EQ(s.GetSize(), 14) << "position + 4 is more than twice the size";
    EXPECT_EQ(s.GetPosition(), 14);
    EXPECT_EQ(Contents(s), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 0}));

    MemoryStream t(8);
    t.Seek(9, 0);
    EXPECT_EQ(t.Write("ab", 2), 2);
    EXPECT_EQ(t.GetSize(), 16) << "twice the size when that is larger";
    EXPECT_EQ(Contents(t)[9], 'a');
    EXPECT_EQ(Contents(t)[8], 0);
}

TEST(MemoryStream, ReadsPastTheEndGiveZeroAndStay) {
    MemoryStream s(0);
    s.WriteInteger(5);
    // Moves from 4 to 7 with just 4 bytes present. The 0xAA mark below shows that a failed Read
    // leaves its destination untouched.
    s.Seek(3, 1);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    uint8_t byte = 0xAA;
    EXPECT_EQ(s.Read(&byte, 1), 0);
    EXPECT_EQ(byte, 0xAA);
    EXPECT_EQ(s.GetPosition(), 7);
}

TEST(MemoryStream, HexAfterASeekPastTheEndCoversTheBytesThatExist) {
    MemoryStream s(0);
    s.WriteInteger(258);
    // The hex text is limited by the size as well as the position, or it would read 96 bytes
    // beyond the data.
    s.Seek(100, 0);
    EXPECT_EQ(Hex(s), "02010000");
}

// Global because the handler is a plain function without a user pointer. It records the message
// and returns, so the stream's state after a refusal can be examined.
std::string g_streamFailure;
void RecordStreamFailure(const char* text, int) {
    g_streamFailure = text;
}

TEST(MemoryStream, GrowthBeyondWhatMemoryAllowsIsRefusedThroughTheFailureHandler) {
    // The handler is shared by users of the memory manager, so the previous one is kept and put
    // back at the end.
    const auto saved = MemoryManager::GetFailureHandler();
    MemoryManager::SetFailureHandler(RecordStreamFailure);
    MemoryStream s(0);
    s.WriteInteger(1);
    s.Seek(-1, 0); // 4 GiB - 1
    g_streamFailure.clear();
    // Four bytes at position 2^32 - 1 would need a block of 2^32 + 3, which is refused and
    // reported.
    s.WriteInteger(2);
    EXPECT_NE(g_streamFailure.find("Memory allocation failed: Attempting to allocate"), std::string::npos);
    EXPECT_EQ(s.GetSize(), 4) << "the stream keeps what it had";
    EXPECT_EQ(s.Position(), int64_t{0xFFFFFFFF});

    g_streamFailure.clear();
    // The position is still 2^32 - 1, so adding INT64_MAX would overflow a signed 64-bit sum. The
    // refusal must also come before any copying, since the source holds only two bytes.
    EXPECT_EQ(s.Write("x", INT64_MAX), 0) << "no wrap of position + n";
    EXPECT_FALSE(g_streamFailure.empty());
    MemoryManager::SetFailureHandler(saved);
    EXPECT_EQ(Hex(s), "01000000");
}

TEST(MemoryStream, WriteAfterSeekBackOverwritesInPlace) {
    MemoryStream s(0);
    s.WriteInteger(1);
    s.WriteInteger(2);
    s.Seek(0, 0);
    s.WriteInteger(3);
    EXPECT_EQ(s.GetSize(), 8);
    // The position is 4 after the overwrite, so the second integer is still stored but outside the
    // hex text.
    EXPECT_EQ(Hex(s), "03000000");
}

TEST(MemoryStream, GrowingForeignViewCopiesAndLeavesForeignMemory) {
    uint8_t foreign[4] = {1, 2, 3, 4};
    // The view uses the caller's array without owning it. A write at its end cannot enlarge that
    // array, so the bytes move to a block of the stream's own and the stream stops being foreign.
    MemoryStream s(MemoryStream::ForeignView{}, foreign, 4);
    EXPECT_TRUE(s.IsForeign());
    s.Seek(0, 2);
    s.WriteInteger(0x55555555);
    EXPECT_FALSE(s.IsForeign());
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(Contents(s), (std::vector<uint8_t>{1, 2, 3, 4, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(foreign[0], 1);
}

TEST(MemoryStream, StreamsComeFromTheMemoryManager) {
    MemoryStream* s = new MemoryStream(8);
    // The object and its bytes are separate blocks, and a plain new must take the first from the
    // manager too.
    EXPECT_TRUE(MemoryManager::IsAllocated(s));
    EXPECT_TRUE(MemoryManager::IsAllocated(s->Data()));
    delete s;
}

// Source stream: 4-byte length, the zlib bytes, then a tail that must stay unread.
MemoryStream* LengthPrefixed(const std::vector<uint8_t>& compressed) {
    auto* s = new MemoryStream(0);
    s->WriteInteger(static_cast<int32_t>(compressed.size()));
    s->Write(compressed.data(), static_cast<int64_t>(compressed.size()));
    s->Write("TAIL", 4);
    // Without this rewind the position would be at the end, which decompression treats as a stream
    // without a length word. The caller deletes the stream.
    s->Seek(0, 0);
    return s;
}

TEST(MemoryStreamZ, InflatesLengthPrefixedPayload) {
    const std::string text = "sprite alpha plane sprite alpha plane sprite alpha plane";
    const std::vector<uint8_t> original(text.begin(), text.end());
    const auto compressed = ZlibCompress(original);
    MemoryStream* source = LengthPrefixed(compressed);

    LogCapture log;
    MemoryStream* result = ZDecompressStream(source);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetPosition(), 0);
    EXPECT_EQ(Contents(*result).size(), original.size());
    EXPECT_EQ(Contents(*result), original);
    // The source stops right behind the payload, after 4 length bytes and the compressed data,
    // with the tail still ahead.
    EXPECT_EQ(source->GetPosition(), 4 + static_cast<int32_t>(compressed.size()));
    EXPECT_EQ(log.Text(),
              "ZDecompressStream " + std::to_string(compressed.size()) + "\nDone ZDecompressStream\n");
    delete result;
    delete source;
}

TEST(MemoryStreamZ, InflatesAcrossManyInputAndOutputChunks) {
    // Incompressible bytes then a long run: more than 16384 bytes both ways.
    std::vector<uint8_t> original = Pattern(40000, 9);
    original.insert(original.end(), 200000, 'z');
    const auto compressed = ZlibCompress(original);
    ASSERT_GT(compressed.size(), 16384u * 2);
    MemoryStream* source = LengthPrefixed(compressed);

    MemoryStream* result = ZDecompressStream(source);
    ASSERT_NE(result, nullptr);
    // The stream grew by doubling: the data, then cleared spare bytes.
    ASSERT_GE(result->Size(), static_cast<int64_t>(original.size()));
    std::vector<uint8_t> data = Contents(*result);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), data.begin()));
    EXPECT_TRUE(std::all_of(data.begin() + original.size(), data.end(), [](uint8_t b) { return b == 0; }));
    delete result;
    delete source;
}

TEST(MemoryStreamZ, StreamReadToItsEndInflatesFromItsStart) {
    const std::vector<uint8_t> original(1000, 'q');
    const auto compressed = ZlibCompress(original);
    MemoryStream source(0);
    // No length word is written and the position stays at the end. Decompression then takes the
    // whole stream from its start and logs a length of 0.
    source.Write(compressed.data(), static_cast<int64_t>(compressed.size()));

    LogCapture log;
    MemoryStream* result = ZDecompressStream(&source);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Contents(*result), original);
    EXPECT_EQ(source.GetPosition(), source.GetSize());
    // Searching backwards from index 0 can match only at the beginning, so this tests for a
    // prefix.
    EXPECT_EQ(log.Text().rfind("ZDecompressStream 0\n", 0), 0u);
    delete result;
}

TEST(MemoryStreamZ, CorruptPayloadGivesNone) {
    const auto garbage = Pattern(300, 5);
    MemoryStream* source = LengthPrefixed(garbage);
    LogCapture log;
    // Failure shows twice: the result is null and the closing log line is missing.
    EXPECT_EQ(ZDecompressStream(source), nullptr);
    EXPECT_EQ(log.Text().find("Done ZDecompressStream"), std::string::npos);
    delete source;
}

TEST(MemoryStreamZ, TruncatedPayloadGivesNone) {
    const auto compressed = ZlibCompress(Pattern(5000, 7));
    // The length word matches this half, so the layout is consistent, but zlib never reaches the
    // end of its data. Partial output must not be returned.
    std::vector<uint8_t> half(compressed.begin(), compressed.begin() + compressed.size() / 2);
    MemoryStream* source = LengthPrefixed(half);
    EXPECT_EQ(ZDecompressStream(source), nullptr);
    delete source;
}

TEST(MemoryStreamZ, LengthPastTheEndIsCutAndFailsCleanly) {
    const auto compressed = ZlibCompress(Pattern(5000, 7));
    MemoryStream source(0);
    // Claims almost 2 GiB while 20 bytes follow. The length is limited to those, so the source
    // ends exactly at its end.
    source.WriteInteger(0x7FFFFFF0);
    source.Write(compressed.data(), 20);
    source.Seek(0, 0);
    EXPECT_EQ(ZDecompressStream(&source), nullptr);
    EXPECT_EQ(source.GetPosition(), source.GetSize());
}

TEST(MemoryStreamZ, EmptySourceGivesNone) {
    MemoryStream source(0);
    EXPECT_EQ(ZDecompressStream(&source), nullptr);
    EXPECT_EQ(ZDecompressStream(nullptr), nullptr);
}

TEST(MemoryStreamZ, InflateReportsDataErrorForTruncatedInput) {
    const auto compressed = ZlibCompress(Pattern(5000, 2));
    MemoryStream source(0);
    // These ten bytes are a correct beginning, not damaged data. Running out of input gives the
    // same code as corruption, so callers need not tell the two apart.
    source.Write(compressed.data(), 10);
    source.Seek(0, 0);
    MemoryStream destination(0);
    EXPECT_EQ(Inflate(&source, &destination), Z_DATA_ERROR);
}

} // namespace
