/*
 * Drives the text and binary file built-ins through their numbered slots and checks both what they
 * return and what ends up on disk. A typical test puts a file in the game or save folder, opens it
 * to get a slot number, passes that number to the later calls and closes it. Content written
 * through a slot stays in memory until a close, a rewrite or the shutdown writes it back to the
 * save folder, so the disk checks come after those calls. The fixture sets up both slot tables for
 * each test and closes what is still open afterwards. The last test skips the slots and works on
 * the buffered reader beneath them.
 */
#include "data/file/BufferedFile.h"
#include "data/file/FileSlots.h"
#include "data/file/FileTestSupport.h"
#include "platform/FileSystem.h"

#include <memory>
#include <string>

namespace {

using filetest::Args;
using filetest::CallInto;
using filetest::Result;
using Routine = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

// Both test groups share this fixture, so a test can mix text and binary slots. The helpers hide
// the building of arguments: Open yields a slot number or -1, OnId passes just a slot number, and
// Write adds a string to it.
class FileSlotsWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        File_InitTextSlots();
        File_InitBinarySlots();
    }
    // Closing comes before the base teardown because File_CloseAll writes pending content back to
    // the save folder. In the reverse order that write-back would run after the base fixture had
    // already finished with its world.
    void TearDown() override {
        File_CloseAll();
        FileWorld::TearDown();
    }
    // Each result lives in its own heap object, so the returned reference stays good when a later
    // call makes the vector grow. Holding the results by value would leave earlier references
    // dangling after a reallocation.
    Result& Call(Routine routine, Args& args) {
        results.emplace_back(std::make_unique<Result>());
        CallInto(*results.back(), routine, args);
        return *results.back();
    }
    double Open(Routine routine, const char* name) {
        Args a;
        a.Str(name);
        return Call(routine, a).Real();
    }
    Result& OnId(Routine routine, double id) {
        Args a;
        a.Num(id);
        return Call(routine, a);
    }
    void Write(Routine routine, double id, const char* text) {
        Args a;
        a.Num(id).Str(text);
        Call(routine, a);
    }
    // Keeps each result alive until the fixture object is destroyed, so text or numbers read from
    // an earlier call can still be compared after later ones.
    std::vector<std::unique_ptr<Result>> results;
};

using TextFiles = FileSlotsWorld;
using BinaryFiles = FileSlotsWorld;

TEST_F(TextFiles, ReadStringStopsBeforeTheLineEndAndReadlnTakesIt) {
    WriteFile(game + "/t.txt", "abc\r\ndef");
    const double id = Open(F_FileTextOpenRead, "t.txt");
    ASSERT_EQ(id, 1);
    EXPECT_EQ(OnId(F_FileTextReadString, id).Text(), "abc");
    // The read position now stands on the \r. That counts as the end of the line but not of the
    // file, as "\r\ndef" is still to come.
    EXPECT_EQ(OnId(F_FileTextEoln, id).Real(), 1);
    EXPECT_EQ(OnId(F_FileTextEof, id).Real(), 0);
    // With "abc" already taken, the rest of the line is just its ending, and that is what the call
    // returns. The position moves to 'd', which the next read needs: without this call it would
    // stop at once on the same line end.
    EXPECT_EQ(OnId(F_FileTextReadln, id).Text(), "\r\n");
    EXPECT_EQ(OnId(F_FileTextReadString, id).Text(), "def");
    EXPECT_EQ(OnId(F_FileTextEof, id).Real(), 1);
    // Reading on at the end of the file raises nothing; both kinds of read give an empty string.
    EXPECT_EQ(OnId(F_FileTextReadln, id).Text(), "");
    EXPECT_EQ(OnId(F_FileTextReadString, id).Text(), "");
}

// The bytes 255 of a line are not kept (the reader's end-of-file value),
// wherever they stand; the other bytes are, 254 and 0x80 among them.
TEST_F(TextFiles, ReadStringDropsTheBytes255OfALine) {
    // The escapes are octal: \377 is 255, \376 is 254 and \200 is 0x80. In the first case a, 255,
    // b gives "ab", as the dropped byte does not end the line. In the third, a line of two such
    // bytes comes out empty.
    struct Case {
        const char* what;
        std::string content;
        std::string line;
    } cases[] = {
        {"inside", "a\377b\r\nc", "ab"},
        {"first and last", "\377ab\377", "ab"},
        {"only", "\377\377\n", ""},
        {"neighbours kept", "\376\377\200", "\376\200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(game + "/ff.txt", c.content);
        const double id = Open(F_FileTextOpenRead, "ff.txt");
        ASSERT_GE(id, 1);
        EXPECT_EQ(OnId(F_FileTextReadString, id).Text(), c.line);
        // Frees the slot before the next case rewrites the same file on disk.
        OnId(F_FileTextClose, id);
    }
}

// The three bytes EF BB BF are the UTF-8 byte order mark. The text reader starts behind them at
// 'h', while the binary reader hands out the mark itself, so its first byte is 0xEF.
TEST_F(TextFiles, ByteOrderMarkSkippedForTextButKeptForBinary) {
    WriteFile(game + "/bom.txt", "\xEF\xBB\xBFhi");
    const double text = Open(F_FileTextOpenRead, "bom.txt");
    EXPECT_EQ(OnId(F_FileTextReadString, text).Text(), "hi");
    Args open;
    open.Str("bom.txt").Num(0);
    const double bin = Call(F_FileBinOpen, open).Real();
    EXPECT_EQ(OnId(F_FileBinReadByte, bin).Real(), 0xEF);
}

TEST_F(TextFiles, WrittenLineFeedsBecomeCrLfAndNothingReachesDiskBeforeClose) {
    WriteFile(save + "/out.txt", "old");
    const double id = Open(F_FileTextOpenWrite, "out.txt");
    ASSERT_GE(id, 1);
    // The lone \n after a gains a \r, while the \r\n after b is left as it is instead of becoming
    // \r\r\n. The conversion therefore looks at the character before each \n within the string.
    Write(F_FileTextWriteString, id, "a\nb\r\nc");
    OnId(F_FileTextWriteln, id);
    Args real;
    real.Num(id).Num(1.5);
    Call(F_FileTextWriteReal, real);
    // Three writes have been made by now, yet the earlier content is still on disk, since the slot
    // collects them in memory. A real is written with a blank after it, hence "1.5 " in the final
    // content.
    EXPECT_EQ(ReadFile(save + "/out.txt"), "old");
    OnId(F_FileTextClose, id);
    EXPECT_EQ(ReadFile(save + "/out.txt"), "a\r\nb\r\nc\r\n1.5 ");
    const double back = Open(F_FileTextOpenRead, "out.txt");
    EXPECT_EQ(OnId(F_FileTextReadln, back).Text(), "a\r\n");
    // These two calls skip "b\r\n" and "c\r\n", which leaves the reader in front of "1.5 ".
    OnId(F_FileTextReadln, back);
    OnId(F_FileTextReadln, back);
    EXPECT_EQ(OnId(F_FileTextReadReal, back).Real(), 1.5);
}

// A \n at the start of a write has no character before it in that string, and the \r that ended
// the previous write is not taken into account. So "x\r" followed by "\ny" gives x, \r, \r, \n, y
// rather than one shared line end.
TEST_F(TextFiles, LeadingLineFeedIsAlwaysConverted) {
    const double id = Open(F_FileTextOpenWrite, "lf.txt");
    Write(F_FileTextWriteString, id, "x\r");
    Write(F_FileTextWriteString, id, "\ny");
    OnId(F_FileTextClose, id);
    EXPECT_EQ(ReadFile(save + "/lf.txt"), "x\r\r\ny");
}

TEST_F(TextFiles, ReadRealSkipsBlanksAndStopsAtTheContentEnd) {
    // The second number shows where the first read stopped. In "\n1e3\n2" line ends are skipped
    // like blanks and the exponent is understood, giving 1000 and then 2. In "1,5 2" the first
    // read takes 1 and stops at the comma; the second finds no number there and gives 0, never
    // getting to the 2.
    struct Case {
        const char* content;
        double first;
        double second;
    } cases[] = {
        {"  12.5 -3", 12.5, -3},
        {"\n1e3\n2", 1000, 2},
        {"x 5", 0, 0}, // no number: nothing consumed, stays at x
        {"7", 7, 0},
        {"1,5 2", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Args text;
        text.Str(c.content);
        const double id = Call(F_FileTextOpenFromString, text).Real();
        ASSERT_GE(id, 1);
        EXPECT_EQ(OnId(F_FileTextReadReal, id).Real(), c.first);
        EXPECT_EQ(OnId(F_FileTextReadReal, id).Real(), c.second);
        OnId(F_FileTextClose, id);
    }
}

TEST_F(TextFiles, OpenFromStringNeedsAStringAndIsNeverWrittenBack) {
    Args number;
    // A number is not turned into a string here: the call logs the wrong type and answers -1, the
    // same value as any other failed open.
    number.Num(5);
    EXPECT_EQ(Call(F_FileTextOpenFromString, number).Real(), -1);
    EXPECT_NE(filetest::CapturedLog().find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
    Args text;
    text.Str("line");
    const double id = Call(F_FileTextOpenFromString, text).Real();
    EXPECT_EQ(OnId(F_FileTextReadString, id).Text(), "line");
    OnId(F_FileTextClose, id);
    // Closing a slot that was opened from a string must not save it, so no file of this name may
    // turn up in either folder.
    EXPECT_FALSE(Exists(save + "/FileFromString"));
    EXPECT_FALSE(Exists(game + "/FileFromString"));
}

TEST_F(TextFiles, AppendCopiesTheShippedFileIntoTheSaveAreaFirst) {
    WriteFile(game + "/log.txt", "first\r\n");
    const double id = Open(F_FileTextOpenAppend, "log.txt");
    ASSERT_GE(id, 1);
    // The copy is there as soon as the file is open, before anything is written. Appended text
    // then goes to the copy, and the shipped file keeps its content.
    EXPECT_EQ(ReadFile(save + "/log.txt"), "first\r\n");
    Write(F_FileTextWriteString, id, "second");
    OnId(F_FileTextClose, id);
    EXPECT_EQ(ReadFile(save + "/log.txt"), "first\r\nsecond");
    EXPECT_EQ(ReadFile(game + "/log.txt"), "first\r\n");
}

TEST_F(TextFiles, MissingOrRefusedFilesFailToOpenWithALogLine) {
    EXPECT_EQ(Open(F_FileTextOpenRead, "missing.txt"), -1);
    EXPECT_NE(filetest::CapturedLog().find("ERROR!!! :: Failed to open file: missing.txt\n"),
              std::string::npos);
    // A relative path that climbs out of the folder and an absolute path are both refused, even
    // for writing, where a missing file would be no obstacle.
    EXPECT_EQ(Open(F_FileTextOpenWrite, "../outside/x.txt"), -1);
    EXPECT_EQ(Open(F_FileTextOpenAppend, "/etc/x.txt"), -1);
    // Gives the backslash path below a real file to reach. Without it the open would answer -1
    // merely because nothing is there.
    WriteFile(outside + "/secret.txt", "s");
    EXPECT_EQ(Open(F_FileTextOpenRead, "..\\outside\\secret.txt"), -1);
}

TEST_F(TextFiles, ThirtySecondOpenRaisesAndSlotZeroIsNeverUsed) {
    // Slots are handed out in rising order from 1, so the i-th open gets slot i and 31 opens fill
    // the table. The next one raises instead of answering -1.
    for (int i = 1; i <= 31; ++i)
        ASSERT_EQ(Open(F_FileTextOpenWrite, ("f" + std::to_string(i)).c_str()), i);
    Args name;
    name.Str("one-too-many");
    KXQVLException e = Raise([&] { Call(F_FileTextOpenWrite, name); });
    EXPECT_STREQ(e.Message(), "Cannot open another file (maximum exceeded).");
    // With the table full, slot 7 becomes the one free place, so the next open has to reuse it.
    OnId(F_FileTextClose, 7);
    EXPECT_EQ(Open(F_FileTextOpenWrite, "again"), 7);
}

TEST_F(TextFiles, SlotMisuseRaises) {
    WriteFile(game + "/r.txt", "r");
    const double reading = Open(F_FileTextOpenRead, "r.txt");
    const double writing = Open(F_FileTextOpenWrite, "w.txt");
    // The cases cover a slot opened in the other direction, the unused slot 0, a negative number,
    // and numbers beyond the last slot (32 and 99). Each operation keeps one message for all its
    // misuses.
    struct Case {
        Routine routine;
        double id;
        const char* message;
    } cases[] = {
        {F_FileTextReadString, writing, "File is not opened for reading."},
        {F_FileTextReadln, 0, "File is not opened for reading."},
        {F_FileTextEof, 99, "File is not opened for reading."},
        {F_FileTextWriteln, reading, "File not opened for writing."},
        {F_FileTextWriteln, -1, "File not opened for writing."},
        {F_FileTextClose, 0, "Trying to close text file that has not been opened."},
        {F_FileTextClose, 32, "Trying to close text file that has not been opened."},
    };
    for (const Case& c : cases) {
        KXQVLException e = Raise([&] { OnId(c.routine, c.id); });
        EXPECT_STREQ(e.Message(), c.message);
    }
    // Closing a free slot in range is silent.
    OnId(F_FileTextClose, 20);
}

bool TextFileTest_DiskFull(const char*) {
    return false; // the write stops before the rename, as on a full disk
}

// A close whose write-back fails raises nothing: the debug output names the
// file, the slot is free, the file saved before is whole and the game goes on.
TEST_F(TextFiles, AFailedWriteBackIsLoggedKeepsTheOldFileAndFreesTheSlot) {
    // The name serves as both the prefix of the expected log line and the stem of the file name.
    // The flags pick the path: text selects the text built-ins, and rewrite has the binary file
    // rewritten instead of closed.
    struct Closer {
        const char* builtin;
        bool text;
        bool rewrite;
    } closers[] = {
        {"file_text_close", true, false},
        {"file_bin_close", false, false},
        {"file_bin_rewrite", false, true},
    };
    // Two ways to make the write-back fail, tried with each closer, so six runs in all. A null
    // before means no earlier file exists, so there is no old content to compare.
    const struct {
        const char* name;
        bool diskFull;
        const char* before;
    } causes[] = {
        {"a folder where the file goes", false, nullptr},
        {"the disk fills before the file is complete", true, "old bytes"},
    };
    for (const Closer& c : closers) {
        for (const auto& cause : causes) {
            SCOPED_TRACE(std::string(c.builtin) + ", " + cause.name);
            const std::string file = std::string(c.builtin) + ".dat";
            const std::string path = save + "/" + file;
            // Clears what the run before left behind: the first cause leaves a folder at this
            // path, which would stop the second from writing its old file there.
            std::filesystem::remove_all(path);
            if (cause.before) WriteFile(path, cause.before);
            double id = 0;
            if (c.text) {
                id = Open(F_FileTextOpenWrite, file.c_str());
                Write(F_FileTextWriteString, id, "new");
            } else {
                Args open;
                open.Str(file.c_str()).Num(1);
                id = Call(F_FileBinOpen, open).Real();
                Args byte;
                byte.Num(id).Num('n');
                Call(F_FileBinWriteByte, byte);
            }
            ASSERT_GE(id, 1);
            // The obstacle is set up only after the open and the write have succeeded, so the
            // failure falls in the write-back and not earlier.
            if (cause.diskFull)
                platform::SetReplaceInterruptHook(TextFileTest_DiskFull);
            else
                std::filesystem::create_directories(path);
            // Drops earlier lines, so a match below must come from this close or rewrite.
            filetest::CapturedLog().clear();
            EXPECT_NO_THROW(OnId(c.text      ? F_FileTextClose
                                 : c.rewrite ? F_FileBinRewrite
                                             : F_FileBinClose,
                                 id));
            // Must be taken out before the rewritten slot is saved again below; otherwise that
            // save would fail as well.
            platform::SetReplaceInterruptHook(nullptr);
            EXPECT_NE(filetest::CapturedLog().find(std::string(c.builtin) + ": unable to write file " + path +
                                                   "\n"),
                      std::string::npos)
                << filetest::CapturedLog();
            if (cause.before) {
                EXPECT_EQ(ReadFile(path), cause.before);
            }
            if (c.text) {
                EXPECT_EQ(File_TextSlotFile(static_cast<int>(id)), nullptr);
            }
            if (c.rewrite) {
                // The rewritten slot is open for writing, empty, and saves.
                EXPECT_EQ(OnId(F_FileBinSize, id).Real(), 0);
                Args byte;
                byte.Num(id).Num('r');
                Call(F_FileBinWriteByte, byte);
                // In the other cause a folder still blocks the path, and the second save needs it
                // gone. The single byte "r" then proves that the failed content was not carried
                // over.
                if (!cause.diskFull) std::filesystem::remove_all(path);
                OnId(F_FileBinClose, id);
                EXPECT_EQ(ReadFile(path), "r");
            }
        }
    }
    // The next file saves normally.
    const double id = Open(F_FileTextOpenWrite, "after.txt");
    Write(F_FileTextWriteString, id, "fine");
    OnId(F_FileTextClose, id);
    EXPECT_EQ(ReadFile(save + "/after.txt"), "fine");
}

// Neither file is closed by its own built-in; File_CloseAll alone has to save both the text and
// the binary slot. The fixture's teardown calls it again, so a second run with nothing open has to
// be harmless.
TEST_F(TextFiles, ShutdownWritesBackFilesStillOpen) {
    const double text = Open(F_FileTextOpenWrite, "pending.txt");
    Write(F_FileTextWriteString, text, "kept");
    Args open;
    open.Str("pending.bin").Num(1);
    const double bin = Call(F_FileBinOpen, open).Real();
    Args byte;
    byte.Num(bin).Num(65);
    Call(F_FileBinWriteByte, byte);
    File_CloseAll();
    EXPECT_EQ(ReadFile(save + "/pending.txt"), "kept");
    EXPECT_EQ(ReadFile(save + "/pending.bin"), "A");
}

TEST_F(BinaryFiles, ModesDecideWhatReadsAndWritesDo) {
    WriteFile(game + "/data.bin", "xyz");
    Args read;
    read.Str("data.bin").Num(0);
    const double r = Call(F_FileBinOpen, read).Real();
    ASSERT_EQ(r, 1);
    // Mode 0 is for reading, and a write there is ignored without an exception. The size stays 3
    // and the position stays 0, so the following read still gives 'x'.
    Args poke;
    poke.Num(r).Num(0x41);
    Call(F_FileBinWriteByte, poke);
    EXPECT_EQ(OnId(F_FileBinSize, r).Real(), 3);
    EXPECT_EQ(OnId(F_FileBinReadByte, r).Real(), 'x');
    EXPECT_EQ(OnId(F_FileBinPosition, r).Real(), 1);
    OnId(F_FileBinClose, r);
    EXPECT_FALSE(Exists(save + "/data.bin"));

    Args write;
    write.Str("out.bin").Num(1);
    const double w = Call(F_FileBinOpen, write).Real();
    // Mode 1 is for writing. Unlike the ignored write above, a read here raises.
    KXQVLException e = Raise([&] { OnId(F_FileBinReadByte, w); });
    EXPECT_STREQ(e.Message(), "Error reading byte.");
    Args byte;
    byte.Num(w).Num(0x1FF); // low 8 bits
    Call(F_FileBinWriteByte, byte);
    EXPECT_FALSE(Exists(save + "/out.bin"));
    OnId(F_FileBinClose, w);
    EXPECT_EQ(ReadFile(save + "/out.bin"), "\xFF");
}

TEST_F(BinaryFiles, ReadWriteModeEditsACopyInTheSaveArea) {
    WriteFile(game + "/edit.bin", "abcd");
    Args open;
    open.Str("edit.bin").Num(2);
    const double id = Call(F_FileBinOpen, open).Real();
    // From position 2 the write turns "abcd" into "abZd" and moves on to 3, so the next read gives
    // 'd'. Reads and writes share one position.
    Args seek;
    seek.Num(id).Num(2);
    Call(F_FileBinSeek, seek);
    Args byte;
    byte.Num(id).Num('Z');
    Call(F_FileBinWriteByte, byte);
    EXPECT_EQ(OnId(F_FileBinReadByte, id).Real(), 'd');
    // Seeking past the end and writing grows the file with zeros.
    Args far;
    // The content is 4 bytes long, so writing at position 6 fills positions 4 and 5 with zeros and
    // makes the size 7. A negative seek lands on 0.
    far.Num(id).Num(6);
    Call(F_FileBinSeek, far);
    Call(F_FileBinWriteByte, byte);
    EXPECT_EQ(OnId(F_FileBinSize, id).Real(), 7);
    Args negative;
    negative.Num(id).Num(-5);
    Call(F_FileBinSeek, negative);
    EXPECT_EQ(OnId(F_FileBinPosition, id).Real(), 0);
    OnId(F_FileBinClose, id);
    // The length is given because the content holds zero bytes; without it the string would end
    // after "abZd".
    EXPECT_EQ(ReadFile(save + "/edit.bin"), std::string("abZd\0\0Z", 7));
    EXPECT_EQ(ReadFile(game + "/edit.bin"), "abcd");
}

TEST_F(BinaryFiles, RewriteEmptiesTheFileAndSwitchesToWriting) {
    WriteFile(save + "/re.bin", "old");
    Args open;
    open.Str("re.bin").Num(0);
    const double id = Call(F_FileBinOpen, open).Real();
    // The file was opened in mode 0, where writes are ignored. After the rewrite the byte is
    // accepted and replaces "old" once the file is closed.
    OnId(F_FileBinRewrite, id);
    EXPECT_EQ(OnId(F_FileBinSize, id).Real(), 0);
    Args byte;
    byte.Num(id).Num('n');
    Call(F_FileBinWriteByte, byte);
    OnId(F_FileBinClose, id);
    EXPECT_EQ(ReadFile(save + "/re.bin"), "n");
}

TEST_F(BinaryFiles, HugeSeekThenWriteFailsInsteadOfAllocating) {
    Args open;
    open.Str("big.bin").Num(1);
    const double id = Call(F_FileBinOpen, open).Real();
    Args far;
    far.Num(id).Num(1e15);
    // The seek itself succeeds and reports the far position, as nothing is allocated yet. The
    // write then fails quietly: no exception, and the size stays 0.
    Call(F_FileBinSeek, far);
    EXPECT_EQ(OnId(F_FileBinPosition, id).Real(), 1e15);
    Args byte;
    byte.Num(id).Num(1);
    Call(F_FileBinWriteByte, byte);
    EXPECT_EQ(OnId(F_FileBinSize, id).Real(), 0);
}

TEST_F(BinaryFiles, UnopenedSlotsRaiseTheirOwnMessages) {
    struct Case {
        Routine routine;
        const char* message;
    } cases[] = {
        {F_FileBinRewrite, "Trying to rewrite unopened file."},
        {F_FileBinClose, "Trying to close unopened file."},
        {F_FileBinPosition, "File is not opened."},
        {F_FileBinSize, "File is not opened."},
        {F_FileBinReadByte, "File is not opened."},
    };
    for (const Case& c : cases) {
        // The three numbers are the unused slot 0, a slot in range that is not open, and one
        // beyond the table. All three get the same message from a given routine.
        for (double id : {0.0, 3.0, 40.0}) {
            KXQVLException e = Raise([&] { OnId(c.routine, id); });
            EXPECT_STREQ(e.Message(), c.message);
        }
    }
}

TEST_F(BinaryFiles, OpenFailuresLogAndThirtySecondOpenRaises) {
    Args missing;
    missing.Str("nothing.bin").Num(0);
    EXPECT_EQ(Call(F_FileBinOpen, missing).Real(), -1);
    EXPECT_NE(filetest::CapturedLog().find("Error opening binary file nothing.bin\n"), std::string::npos);
    Args refused;
    refused.Str("../../escape.bin").Num(1);
    EXPECT_EQ(Call(F_FileBinOpen, refused).Real(), -1);
    for (int i = 1; i <= 31; ++i) {
        Args a;
        a.Str(("b" + std::to_string(i)).c_str()).Num(1);
        // The two failed opens above took no slot, so the first good one still gets number 1.
        ASSERT_EQ(Call(F_FileBinOpen, a).Real(), i);
    }
    Args extra;
    extra.Str("extra").Num(1);
    KXQVLException e = Raise([&] { Call(F_FileBinOpen, extra); });
    EXPECT_STREQ(e.Message(), "Cannot open another file (maximum exceeded).");
}

// The content is one byte long. The second read gives 255 and still advances, so the position is
// 2, one past the size, and the end of file is reported.
TEST(BufferedFile, ReadCharGives255AtTheEndAndStillMovesOn) {
    auto* file = new LoadSaveFile;
    file->buffer = ContentBuffer::Create("a", 1);
    EXPECT_EQ(LoadSaveFOpen_ReadChar(file), 'a');
    EXPECT_EQ(LoadSaveFOpen_ReadChar(file), 255);
    EXPECT_EQ(LoadSaveFOpen_Tell(file), 2);
    EXPECT_TRUE(LoadSaveFOpen_IsEOF(file));
    // Origin 1 counts from the current position: 2 - 10 is below zero and becomes 0. Origin 2
    // counts from the end, giving 1. The unknown origin 7 leaves the position at 1 and ignores the
    // offset 5.
    EXPECT_EQ(LoadSaveFOpen_Seek(file, -10, 1), 0);
    EXPECT_EQ(LoadSaveFOpen_Seek(file, 0, 2), 1);
    EXPECT_EQ(LoadSaveFOpen_Seek(file, 5, 7), 1);
    EXPECT_TRUE(LoadSaveFOpen_Close(file));
}

} // namespace
