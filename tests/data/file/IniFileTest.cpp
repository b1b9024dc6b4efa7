/*
 * Pins down how ini text is parsed, edited, written out and saved to disk. The first tests drive
 * an IniFile directly: they build one from a string, look keys up, and feed its text back through
 * the parser to see what a written name or value reads back as. The fixture tests go through the
 * F_Ini routines, which share the one open ini in g_IniFile, so an open has to come before reads
 * and writes. Edits stay in memory until a flush, a close or another open writes them to the save
 * area, while shipped files in the game folder stay as they were.
 */
#include "data/file/IniFile.h"
#include "data/file/FileTestSupport.h"
#include "data/file/IniBuiltins.h"
#include "platform/FileSystem.h"

#include <functional>
#include <memory>

namespace {

using filetest::Args;
using filetest::CallInto;
using filetest::Result;

// The caller owns the result, so an ini is freed when its test ends. Text holding zero bytes has
// to arrive as a std::string with an explicit length, because a plain literal is cut at its first
// zero.
std::unique_ptr<IniFile> Parse(const std::string& text) {
    return std::unique_ptr<IniFile>(IniFile::OpenFromString(text.data(), text.size()));
}

// "section.key" -> value for a lookup, "<none>" when missing.
std::string Value(IniFile& ini, const char* section, const char* key) {
    const IniKey* found = ini.FindKey(section, key);
    // An empty value comes back as "", so it stays distinct from a missing key.
    return found ? found->value : "<none>";
}

TEST(IniParse, ValuesCommentsAndQuotes) {
    // The rows pair up on close differences. "e=" at the end of the text gives an empty value, yet
    // "f=" followed by another line gives no key f. A name runs on until its "=", even over a line
    // end, which is why "foo" and "bar" become the single key "foo\nbar".
    struct Case {
        const char* label;
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {"comment after a plain value", "[a]\nx = 1 ;note\n", "x", "1"},
        {"quoted value keeps its semicolon, drops the rest", "[a]\ny=\"p;q\" more words\n", "y", "p;q"},
        {"single quotes", "[a]\nz='it \"is\"'\n", "z", "it \"is\""},
        {"quote left open runs to the line end", "[a]\nq=\"open\r\nr=2\n", "q", "open"},
        {"hash comment", "[a]\nh=v#c\n", "h", "v"},
        {"trailing blanks and tabs trimmed", "[a]\nt=v \t \n", "t", "v"},
        {"blanks inside kept", "[a]\nb=two words\n", "b", "two words"},
        {"key trimmed before =", "[a]\nk \t=v\n", "k", "v"},
        {"CR LF line ends", "[a]\r\nc=1\r\nd=2\r\n", "d", "2"},
        {"value at the very end", "[a]\ne=", "e", ""},
        {"key dropped when nothing follows = on its line", "[a]\nf=\ng=1\n", "f", "<none>"},
        {"key dropped when only a comment follows", "[a]\nf= ;c\ng=1\n", "f", "<none>"},
        {"line without = joins the next key", "[a]\nfoo\nbar=1\n", "foo\nbar", "1"},
        {"empty key", "[a]\n=v\n", "", "v"},
        {"byte-order mark skipped", "\xEF\xBB\xBF[a]\nm=1\n", "m", "1"},
        {"later duplicate wins", "[a]\nx=1\nx=2\n", "x", "2"},
        {"a lone CR ends a plain value", "[a]\rx=1\ry=2", "x", "1"},
        {"a lone CR ends a line", "[a]\rx=1\ry=2", "y", "2"},
        {"a lone CR ends a comment", "[a]\r;note\rk=v\r", "k", "v"},
        {"a lone CR ends a quoted value", "[a]\rq='open\rr=2", "r", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh ini per row keeps keys of one case from answering the lookup of another.
        auto ini = Parse(c.text);
        EXPECT_EQ(Value(*ini, "a", c.key), c.expected);
    }
}

TEST(IniParse, ZeroBytesAreOrdinaryCharacters) {
    // The length 15 covers the whole text: 4 bytes for the header line, 6 for the line of k and 5
    // for the line of z. Without it the string would end after "k=x".
    auto ini = Parse(std::string("[a]\nk=x\0y\nz\0=1\n", 15));
    // c_str() makes the lookup see just "x", as a C string ends at its first zero, and the section
    // has no key x.
    EXPECT_EQ(Value(*ini, "a", std::string("x\0y", 3).c_str()), "<none>");
    const IniKey* k = ini->FindKey("a", "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->value, std::string("x\0y", 3));
    // Keys are held in the order they were read, so index 1 below is the second line. The assert
    // guards that index.
    ASSERT_EQ(ini->Sections()[0].keys.size(), 2u);
    // The name is compared in the key list because a C string lookup could not carry its trailing
    // zero.
    EXPECT_EQ(ini->Sections()[0].keys[1].key, std::string("z\0", 2));
}

TEST(IniParse, SectionsAndWhatComesBeforeThem) {
    // "lost=1" stands before the first header and belongs to no section, so it is dropped. Blanks
    // inside the brackets are part of the section's name and have to be given in the lookup too.
    auto ini = Parse("lost=1\n; comment\n[ spaced name ]\nk=v\n[b]\n");
    EXPECT_EQ(ini->FindSection("lost"), nullptr);
    ASSERT_EQ(ini->Sections().size(), 2u);
    EXPECT_EQ(Value(*ini, " spaced name ", "k"), "v");
    EXPECT_NE(ini->FindSection("b"), nullptr);
    // Without a header there is nowhere to put x, so the result is an ini with no sections, not a
    // failed parse.
    EXPECT_TRUE(Parse("no header at all\nx=1")->Sections().empty());
    // A "[" without "]" ends the parse.
    auto cut = Parse("[a]\nx=1\n[broken\ny=2\n");
    // Section a, complete before the broken header, is kept. The y line after it is not added to
    // a, since parsing stopped at the "[".
    ASSERT_EQ(cut->Sections().size(), 1u);
    EXPECT_EQ(Value(*cut, "a", "y"), "<none>");
    EXPECT_TRUE(Parse("[unclosed")->Sections().empty());
}

TEST(IniText, SectionsAndKeysComeOutNewestFirstQuotedWithCrLf) {
    auto ini = Parse("[a]\nx=1\ny=2\n[b]\nz=3\n");
    // Both levels are reversed: b was read last and comes first, and within a the key y comes
    // before x. Reading keeps the order of the text, so saving and loading once turns the order
    // round.
    EXPECT_EQ(ini->Text(), "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
}

TEST(IniText, HostileValuesCannotAddKeysOrSections) {
    // Carriage return and line feed each turn into one blank, so "1\r\n[evil]" reads back with two
    // blanks after the 1. A value holding both kinds of quote has no free kind left to enclose it,
    // so its double quotes turn into single ones and a"b'c becomes a'b'c.
    struct Case {
        const char* label;
        const char* value;
        const char* readBack;
    } cases[] = {
        {"plain", "v", "v"},
        {"double quote travels in single quotes", "say \"hi\"", "say \"hi\""},
        {"single quote travels in double quotes", "it's", "it's"},
        {"line break with a fake key", "1\r\n[evil]\r\nadmin=1", "1  [evil]  admin=1"},
        {"both quote kinds", "a\"b'c", "a'b'c"},
        {"quote then fake key", "\"\nx=1", "\" x=1"},
        {"comment characters", ";#", ";#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto ini = Parse("");
        ini->WriteString("s", "k", c.value);
        // A second key gives a fixed count to check: a value that spilled out of its quotes would
        // show up as a third key, a second section or a changed "after".
        ini->WriteString("s", "after", "safe");
        auto back = Parse(ini->Text());
        // The index in the next line needs this section to exist, so a failure has to stop the
        // test here.
        ASSERT_EQ(back->Sections().size(), 1u);
        EXPECT_EQ(back->Sections()[0].keys.size(), 2u);
        EXPECT_EQ(Value(*back, "s", "k"), c.readBack);
        EXPECT_EQ(Value(*back, "s", "after"), "safe");
    }
}

TEST(IniText, HostileNamesCannotAddSections) {
    auto ini = Parse("");
    // The section name tries to end its own header and start one called t, and the key name looks
    // like a header for u.
    ini->WriteString("s]\r\n[t", "[u]", "1");
    ini->WriteString("s", "k\nx", "2");
    auto back = Parse(ini->Text());
    // One section for each of the two writes, whatever characters their names held.
    EXPECT_EQ(back->Sections().size(), 2u);
    EXPECT_EQ(back->FindSection("t"), nullptr);
    EXPECT_EQ(back->FindSection("u"), nullptr);
}

// A name of a player's that holds the "=" ending a key, or a "[" that
// starts one, reads back as a key of its own under blanks, adding no key.
TEST(IniText, HostileKeysCannotAddKeys) {
    // "=" and line break characters each become a blank, and so does a leading "[". The reader
    // then trims both ends: "[s]=1" is read as "s] 1", and "k\r\nbest=9" keeps two blanks from the
    // line break and one from the "=".
    struct Case {
        const char* key;
        const char* readBack;
    } cases[] = {
        {"best=999999;", "best 999999"},
        {"a=b=c", "a b c"},
        {"=x", "x"}, // leading blanks are skipped on reading
        {"[s]=1", "s] 1"},
        {"k\r\nbest=9", "k  best 9"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto ini = Parse("");
        ini->WriteString("s", c.key, "1");
        ini->WriteString("s", "after", "safe");
        auto back = Parse(ini->Text());
        ASSERT_EQ(back->Sections().size(), 1u);
        ASSERT_EQ(back->Sections()[0].keys.size(), 2u);
        // Written newest first: the key comes after "after".
        EXPECT_EQ(back->Sections()[0].keys[1].key, c.readBack);
        EXPECT_EQ(back->Sections()[0].keys[1].value, "1");
        // Neither row that mentions best may yield a key of exactly that name.
        EXPECT_EQ(Value(*back, "s", "best"), "<none>");
        EXPECT_EQ(Value(*back, "s", "after"), "safe");
    }
}

// Every key delete marks the ini to be written back, the key there or not
// (the section there or not); a section delete only when it found one.
TEST(IniEdit, WhichDeletesMarkTheIniDirty) {
    struct Case {
        const char* what;
        std::function<void(IniFile&)> edit;
        bool dirty;
    } cases[] = {
        {"a key there", [](IniFile& i) { i.DeleteKey("a", "x"); }, true},
        {"a key missing", [](IniFile& i) { i.DeleteKey("a", "missing"); }, true},
        {"a key of a missing section", [](IniFile& i) { i.DeleteKey("zz", "x"); }, true},
        {"a section there", [](IniFile& i) { i.DeleteSection("a"); }, true},
        {"a section missing", [](IniFile& i) { i.DeleteSection("zz"); }, false},
        {"a lookup", [](IniFile& i) { i.FindKey("a", "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ini = Parse("[a]\nx=1\n");
        // Parsing alone leaves the ini clean, so a mark seen after the edit comes from the edit.
        ASSERT_FALSE(ini->Dirty());
        c.edit(*ini);
        EXPECT_EQ(ini->Dirty(), c.dirty);
    }
}

TEST(IniEdit, WritesDeletesAndLookups) {
    auto ini = Parse("[a]\nx=1\n");
    EXPECT_FALSE(ini->Dirty());
    // Writing to a key that is there replaces its value, and the text "5" also reads as the number
    // 5.
    ini->WriteString("a", "x", "5");
    EXPECT_TRUE(ini->Dirty());
    EXPECT_STREQ(ini->ReadString("a", "x", "d"), "5");
    EXPECT_EQ(ini->ReadInt("a", "x", 0), 5);
    EXPECT_STREQ(ini->ReadString("a", "missing", "d"), "d");
    // A null value is stored as empty text. The key then exists, so the read gives "" and not the
    // default.
    ini->WriteString("new", "k", nullptr);
    EXPECT_STREQ(ini->ReadString("new", "k", "d"), "");
    ini->DeleteKey("a", "x");
    EXPECT_EQ(ini->FindKey("a", "x"), nullptr);
    // Deleting the last key leaves its section in place, empty; it takes DeleteSection to remove
    // that.
    EXPECT_NE(ini->FindSection("a"), nullptr);
    ini->DeleteSection("a");
    EXPECT_EQ(ini->FindSection("a"), nullptr);
    // A null section name has to be accepted without a crash; nothing is asserted about where the
    // value goes.
    ini->WriteString(nullptr, "k", "v");
    // This section name is reserved for commands, so even a key that is no known command is not
    // stored under it.
    ini->WriteString("SYSTEM_COMMAND", "other", "v");
    EXPECT_EQ(ini->FindSection("SYSTEM_COMMAND"), nullptr);
}

// Runs the routines as the game would call them, with real files in the fixture's game and save
// folders.
class IniBuiltins : public filetest::FileWorld {
protected:
    void TearDown() override {
        // Some tests end with an ini still open. Closing it before the base class teardown keeps
        // it from being carried into the next test, and lets a pending write happen first.
        Ini_CloseAll();
        FileWorld::TearDown();
    }
    // Results are kept until the fixture goes, so a test can use the returned reference after
    // further calls. Each has its own heap block, as growing the vector would otherwise move them
    // and leave old references dangling.
    Result& Call(void (*routine)(RValue*, CInstance*, CInstance*, int, RValue*), Args& args) {
        results.emplace_back(std::make_unique<Result>());
        CallInto(*results.back(), routine, args);
        return *results.back();
    }
    std::vector<std::unique_ptr<Result>> results;
};

TEST_F(IniBuiltins, OpenAndCloseRewritesInListOrder) {
    WriteFile(game + "/settings.ini", "[a]\nx=1\ny=2\n[b]\nz=3\n");
    Args name;
    name.Str("settings.ini");
    Call(F_IniOpen, name);
    Args none;
    // A clean ini is not written back; its text is the result.
    EXPECT_EQ(Call(F_IniClose, none).Text(), "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    EXPECT_FALSE(Exists(save + "/settings.ini"));
    // No saved copy exists yet, so this opens the shipped file again with its original two
    // sections.
    Call(F_IniOpen, name);
    Args write;
    write.Str("a").Str("w").Str("4");
    Call(F_IniWriteString, write);
    Call(F_IniClose, none);
    // The new key w is the newest in a and therefore heads that section; the keys from the shipped
    // file come along into the saved copy.
    EXPECT_EQ(ReadFile(save + "/settings.ini"), "[b]\r\nz=\"3\"\r\n[a]\r\nw=\"4\"\r\ny=\"2\"\r\nx=\"1\"\r\n");
    EXPECT_EQ(ReadFile(game + "/settings.ini"), "[a]\nx=1\ny=2\n[b]\nz=3\n");
}

TEST_F(IniBuiltins, SavedIniHidesTheShippedOne) {
    WriteFile(game + "/p.ini", "[a]\nk=shipped\n");
    WriteFile(save + "/p.ini", "[a]\nk=saved\n");
    Args name;
    name.Str("p.ini");
    Call(F_IniOpen, name);
    Args read;
    read.Str("a").Str("k").Str("none");
    // The same key is in both files with different values, so the text tells which file was
    // opened.
    EXPECT_EQ(Call(F_IniReadString, read).Text(), "saved");
}

TEST_F(IniBuiltins, DefaultsTakeTheirTextForm) {
    Args text;
    text.Str("[a]\nr=2.5\n");
    Call(F_IniOpenFromString, text);
    // A number given as default comes back as text: a whole number without decimals, as 3 gives
    // "3", and a fraction with two, as 2.5 gives "2.50".
    struct Case {
        double def;
        const char* expected;
    } cases[] = {{3, "3"}, {2.5, "2.50"}, {-0.25, "-0.25"}};
    for (const Case& c : cases) {
        Args read;
        read.Str("a").Str("missing").Num(c.def);
        EXPECT_EQ(Call(F_IniReadString, read).Text(), c.expected);
    }
    Args textDefault;
    textDefault.Str("a").Str("missing").Str("fallback");
    EXPECT_EQ(Call(F_IniReadString, textDefault).Text(), "fallback");
    Args real;
    // The default differs from the stored 2.5, so the result can only have come from the ini. The
    // missing key below works the other way round with 7.
    real.Str("a").Str("r").Num(0);
    EXPECT_EQ(Call(F_IniReadReal, real).Real(), 2.5);
    Args missing;
    missing.Str("a").Str("nope").Num(7);
    EXPECT_EQ(Call(F_IniReadReal, missing).Real(), 7);
    Args exists;
    exists.Str("a").Str("r");
    EXPECT_EQ(Call(F_IniKeyExists, exists).Real(), 1);
    Args section;
    section.Str("b");
    EXPECT_EQ(Call(F_IniSectionExists, section).Real(), 0);
}

TEST_F(IniBuiltins, WriteRealUsesSixDecimals) {
    Args text;
    // Empty text still opens an ini, one without sections that can be written to.
    text.Str("");
    Call(F_IniOpenFromString, text);
    Args write;
    write.Str("s").Str("k").Num(1.5);
    Call(F_IniWriteReal, write);
    Args none;
    // The text returned by the close shows the stored form: 1.5 is written as "1.500000".
    EXPECT_EQ(Call(F_IniClose, none).Text(), "[s]\r\nk=\"1.500000\"\r\n");
}

TEST_F(IniBuiltins, FlushCommandWritesAtOnceAndKeepsTheIniOpen) {
    Args name;
    // The cfg folder is not there beforehand, so the flush has to create it as well.
    name.Str("cfg/now.ini");
    Call(F_IniOpen, name);
    Args write;
    write.Str("a").Str("k").Str("v");
    Call(F_IniWriteString, write);
    EXPECT_FALSE(Exists(save + "/cfg/now.ini"));
    Args flush;
    // The flush is an ordinary string write whose section, key and value together form the
    // command.
    flush.Str("SYSTEM_COMMAND").Str("INI_FILE_FLUSH").Str("NOW");
    Call(F_IniWriteString, flush);
    // The command leaves no trace in the file: there is no SYSTEM_COMMAND section beside a.
    EXPECT_EQ(ReadFile(save + "/cfg/now.ini"), "[a]\r\nk=\"v\"\r\n");
    ASSERT_NE(g_IniFile, nullptr);
    // With the mark cleared, a later close has nothing left to write unless another edit follows.
    EXPECT_FALSE(g_IniFile->Dirty());
}

TEST_F(IniBuiltins, OpeningAnotherIniWritesBackTheFirst) {
    Args first;
    first.Str("one.ini");
    Call(F_IniOpen, first);
    Args write;
    write.Str("a").Str("k").Str("1");
    Call(F_IniWriteString, write);
    Args second;
    second.Str("two.ini");
    Call(F_IniOpen, second);
    // The second open has to write out the first ini before replacing it, or the edit to k would
    // be lost.
    EXPECT_EQ(ReadFile(save + "/one.ini"), "[a]\r\nk=\"1\"\r\n");
    EXPECT_EQ(g_IniFile->FileName(), "two.ini");
    // An empty name does nothing.
    Args empty;
    empty.Str("");
    Call(F_IniOpen, empty);
    EXPECT_EQ(g_IniFile->FileName(), "two.ini");
}

// The message depends on the kind of use: reading, writing or changing by a delete.
TEST_F(IniBuiltins, UseWithoutAnOpenIniRaises) {
    struct Case {
        void (*routine)(RValue*, CInstance*, CInstance*, int, RValue*);
        const char* message;
    } cases[] = {
        {F_IniReadString, "Trying to read from undefined INI file"},
        {F_IniReadReal, "Trying to read from undefined INI file"},
        {F_IniKeyExists, "Trying to read from undefined INI file"},
        {F_IniSectionExists, "Trying to read from undefined INI file"},
        {F_IniWriteString, "Trying to write to undefined INI file"},
        {F_IniWriteReal, "Trying to write to undefined INI file"},
        {F_IniKeyDelete, "Trying to change undefined INI file"},
        {F_IniSectionDelete, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        Args args;
        // Three arguments suit the longest calls here. The missing ini is what gets reported, even
        // where the third argument is text and the routine takes a number.
        args.Str("a").Str("b").Str("c");
        KXQVLException e = Raise([&] { Call(c.routine, args); });
        EXPECT_STREQ(e.Message(), c.message);
    }
    Args none;
    // Closing is the exception: with no ini open it raises nothing and gives empty text.
    EXPECT_EQ(Call(F_IniClose, none).Text(), "");
}

// Returning false makes the file replacement stop after the new contents are written but before
// they take the old file's place.
bool IniTest_StopBeforeRename(const char*) {
    return false; // as a full disk or a crash would
}

// A save area that cannot take the file: no error is raised, ini_close gives
// the empty string, the debug output names the file, the ini is closed and
// whatever was saved before is still there.
TEST_F(IniBuiltins, AFailedWriteBackIsReportedWithoutAnErrorAndLosesNothingSaved) {
    const struct {
        const char* name;
        const char* file;
        std::function<void(const std::string& save)> block; // makes the write fail
        const char* before;                                  // the file's contents before, or null
    } cases[] = {
        {"a folder where the file goes", "blocked.ini",
         [](const std::string& at) { std::filesystem::create_directories(at + "/blocked.ini"); }, nullptr},
        {"a plain file where the folder goes", "sub/inner.ini",
         [](const std::string& at) { WriteFile(at + "/sub", "not a folder"); }, nullptr},
        {"the disk fills before the file is complete", "kept.ini",
         [](const std::string&) { platform::SetReplaceInterruptHook(IniTest_StopBeforeRename); },
         "[a]\r\nk=\"old\"\r\n"},
    };
    // An ini can be closed directly or by opening another one. The second closer also closes
    // other.ini, so that g_IniFile is null afterwards in both cases; that ini is clean and writes
    // nothing itself.
    const std::function<void()> closers[] = {
        [this] {
            Args none;
            EXPECT_EQ(Call(F_IniClose, none).Text(), "");
        },
        [this] {
            Args other;
            other.Str("other.ini");
            Call(F_IniOpen, other);
            Args none;
            Call(F_IniClose, none);
        },
    };
    // Indexed together with closers, and also the prefix expected in the logged message.
    const char* closerNames[] = {"ini_close", "ini_open"};
    for (const auto& c : cases) {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", closed by " + closerNames[k]);
            // The blocking folder or file of the previous round would otherwise still be in the
            // way.
            std::filesystem::remove_all(save);
            std::filesystem::create_directories(save);
            if (c.before) WriteFile(save + "/" + c.file, c.before);
            c.block(save);
            // Cleared after the block is in place, so the search below finds only what this round
            // logs.
            filetest::CapturedLog().clear();
            Args name;
            name.Str(c.file);
            Call(F_IniOpen, name);
            Args write;
            write.Str("a").Str("k").Str("new");
            Call(F_IniWriteString, write);
            closers[k]();
            // The hook is global and has to stay set until the closer has tried its write, then go
            // before the next round saves anything.
            platform::SetReplaceInterruptHook(nullptr);
            EXPECT_EQ(g_IniFile, nullptr);
            EXPECT_NE(filetest::CapturedLog().find(std::string(closerNames[k]) + ": unable to write the ini file " + c.file +
                                         "\n"),
                      std::string::npos)
                << filetest::CapturedLog();
            if (c.before) {
                EXPECT_EQ(ReadFile(save + "/" + c.file), c.before);
            }
        }
    }
    // The game goes on: the next ini saves normally.
    Args name;
    name.Str("fine.ini");
    Call(F_IniOpen, name);
    Args write;
    write.Str("s").Str("k").Str("v");
    Call(F_IniWriteString, write);
    Args none;
    EXPECT_EQ(Call(F_IniClose, none).Text(), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(ReadFile(save + "/fine.ini"), "[s]\r\nk=\"v\"\r\n");
}

TEST_F(IniBuiltins, DirectCallsMatchTheBuiltins) {
    Ini_Open("direct.ini");
    // 0.125 fits in six decimals and has an exact binary form, so it reads back as an equal number
    // after being stored as text.
    Ini_WriteReal("s", "k", 0.125);
    Args present;
    present.Str("s").Str("k").Num(9);
    EXPECT_EQ(Call(F_IniReadReal, present).Real(), 0.125);
    Args absent;
    absent.Str("s").Str("none").Num(9);
    EXPECT_EQ(Call(F_IniReadReal, absent).Real(), 9);
    // The direct close writes a changed ini back just as the routine does.
    Ini_CloseAll();
    EXPECT_EQ(ReadFile(save + "/direct.ini"), "[s]\r\nk=\"0.125000\"\r\n");
}

} // namespace
