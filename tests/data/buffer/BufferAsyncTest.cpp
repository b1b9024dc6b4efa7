// Asynchronous buffer saves and loads through the request pump, in a private
// file world.
#include "data/file/FileTestSupport.h"

#include "core/value/ValueConversion.h"
#include "data/buffer/BufferAsync.h"
#include "data/buffer/BufferBuiltins.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/file/LoadSave.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "platform/FileSystem.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using filetest::Args;
using filetest::CallInto;
using filetest::Result;

namespace {

// A copy of one event, taken while it is delivered, because the map behind it is gone once the
// dispatch returns. Values are read as reals, which suits the numeric id, status and error these
// tests look at.
struct Event {
    int subtype;
    std::map<std::string, double> values;
};

class BufferAsync : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Buffer_InitTable();
        // The handler captures nothing, so it can be passed as a plain function, and the fixture
        // comes back to it through the user pointer. The lock is held over both the lookup and the
        // walk through the map.
        Async_SetEventHandler(
            [](int subtype, void* user) {
                Event e{subtype, {}};
                DsLockScope lock;
                CDS_Map* map = DS_FindMap(AsyncLoad_Get());
                for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n))
                    e.values[RValue_GetCString(&n->key)] = n->value.real;
                static_cast<BufferAsync*>(user)->events.push_back(e);
            },
            this);
    }
    // Pending saves and loads go first because a queued load holds its buffer, and the buffer and
    // container tables they refer to go after them. The handler is unset because its user pointer
    // is this fixture, which is about to end.
    void TearDown() override {
        BufferAsync_Reset();
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        Buffer_FreeAll();
        DS_FreeAll();
        FileWorld::TearDown();
    }

    // The bytes are copied straight into the buffer's memory, past its own write routines, so
    // usedSize has to be set by hand.
    int Filled(const std::string& bytes, int type = buffer_grow) {
        const int id = Buffer_Create(static_cast<int>(bytes.size()), type, 1);
        std::memcpy(Buffer_Get(id)->data, bytes.data(), bytes.size());
        Buffer_Get(id)->usedSize = static_cast<int>(bytes.size());
        return id;
    }
    // Takes the whole allocated size and not usedSize, so NUL bytes and unused room are part of
    // the result.
    std::string Content(int id) {
        IBuffer* b = Buffer_Get(id);
        return std::string(reinterpret_cast<char*>(b->data), static_cast<size_t>(b->size));
    }
    template <typename Routine> double Call(Routine routine, Args& args) {
        Result r;
        CallInto(r, routine, args);
        return r.Real();
    }
    // Gives the request's id, or -1 while a group is open, since the request then comes from End.
    double Save(int id, const char* name, int offset, int size) {
        Args a;
        a.Num(id).Str(name).Num(offset).Num(size);
        return Call(buffer_save_async, a);
    }
    double Load(int id, const char* name, int offset, int size) {
        Args a;
        a.Num(id).Str(name).Num(offset).Num(size);
        return Call(buffer_load_async, a);
    }
    void Begin(const char* group) {
        Args a;
        a.Str(group);
        Call(buffer_async_group_begin, a);
    }
    double End() {
        Args a;
        return Call(buffer_async_group_end, a);
    }
    // Gives "" when nothing was raised, so a missing error fails the comparison with the expected
    // message. Exceptions of other types are not caught here.
    std::string Raised(const std::function<void()>& action) {
        try {
            action();
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }

    std::vector<Event> events;
};

TEST_F(BufferAsync, SaveWithoutAGroupWritesIntoDefaultAtTheNextPump) {
    const int id = Filled("0123456789");
    const double request = Save(id, "slot.dat", 2, 5);
    ASSERT_GE(request, 0);
    EXPECT_FALSE(Exists(save + "/default/slot.dat")); // nothing happens before the pump
    EXPECT_EQ(Async_DispatchPending(), 1);
    EXPECT_EQ(ReadFile(save + "/default/slot.dat"), "23456");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 72);
    // The whole map is compared, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(events[0].values,
              (std::map<std::string, double>{{"id", request}, {"status", 1}, {"error", 0}}));
    EXPECT_EQ(AsyncLoad_Get(), -1);
}

// Many saves polled in one pump look once into each folder for the
// temporary files of interrupted saves, not once a file, and still remove
// those of the files they write whose writer is gone.
TEST_F(BufferAsync, ManySavesInOnePumpListEachFolderOnce) {
    // Makes a process id that surely belonged to a process and no longer does. The wait matters:
    // until it is collected, an ended child still counts as existing. The child leaves by _exit,
    // so it runs none of the exit handlers it inherited from the test program.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string dead = std::to_string(child), live = std::to_string(getppid());
    // The number after "tmp-" is the writer's process id. A leftover goes away only if its target
    // is written in this pump and its writer is gone, so each of the two entries that stay breaks
    // one of these conditions.
    const struct {
        std::string name;
        bool removed;
    } left[] = {
        {"default/f3.bin.tmp-" + dead + "-0", true},
        {"default/f3.bin.tmp-" + live + "-1", false},    // its writer may still finish
        {"default/other.bin.tmp-" + dead + "-0", false}, // not saved now
        {"grp/g7.bin.tmp-" + dead + "-4", true},
    };
    for (const auto& f : left)
        WriteFile(save + "/" + f.name, "partial");
    const int id = Filled("abcd");
    constexpr int kSingles = 200, kGrouped = 50;
    for (int i = 0; i < kSingles; ++i)
        ASSERT_GE(Save(id, ("f" + std::to_string(i) + ".bin").c_str(), 0, 4), 0);
    Begin("grp");
    for (int i = 0; i < kGrouped; ++i)
        Save(id, ("g" + std::to_string(i) + ".bin").c_str(), 1, 2);
    End();
    const uint64_t before = platform::ReplaceSweepListings();
    // The 200 single saves are a request each and the 50 grouped ones share one, which makes 201.
    // They write into two folders, "default" and "grp", so two listings are expected for 250
    // files.
    EXPECT_EQ(Async_DispatchPending(), kSingles + 1);
    EXPECT_EQ(platform::ReplaceSweepListings() - before, 2u);
    for (int i = 0; i < kSingles; ++i)
        EXPECT_EQ(ReadFile(save + "/default/f" + std::to_string(i) + ".bin"), "abcd") << i;
    for (int i = 0; i < kGrouped; ++i)
        EXPECT_EQ(ReadFile(save + "/grp/g" + std::to_string(i) + ".bin"), "bc") << i;
    for (const auto& f : left)
        EXPECT_EQ(Exists(save + "/" + f.name), !f.removed) << f.name;
    // Outside a pump each save looks again.
    const uint64_t single = platform::ReplaceSweepListings();
    ASSERT_TRUE(LoadSave_WriteSaveFile("default/f3.bin", "x", 1));
    EXPECT_EQ(platform::ReplaceSweepListings() - single, 1u);
}

TEST_F(BufferAsync, SaveRangeIsCutToTheBuffer) {
    const int id = Filled("abcdef");
    // Bytes 4 to 103 are asked of a buffer of six, which leaves "ef". The start may also lie
    // outside: from -5 with length 3 the range ends at -2, before the first byte, and nothing is
    // left to write.
    Save(id, "cut.dat", 4, 100);
    Save(id, "none.dat", 50, 3);
    Save(id, "before.dat", -2, 3); // [-2, 1): only "a" lies inside
    Save(id, "wholly-before.dat", -5, 3);
    Async_DispatchPending();
    EXPECT_EQ(ReadFile(save + "/default/cut.dat"), "ef");
    EXPECT_EQ(ReadFile(save + "/default/none.dat"), "");
    EXPECT_EQ(ReadFile(save + "/default/before.dat"), "a");
    EXPECT_EQ(ReadFile(save + "/default/wholly-before.dat"), "");
}

TEST_F(BufferAsync, ASingleLoadChecksNoFiles) {
    WriteFile(save + "/default/one.dat", "1");
    Load(Buffer_Create(1, buffer_grow, 1), "one.dat", 0, -1);
    Async_DispatchPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values.at("status"), 1);
    // The "LOAD:" line reports how many files of a group come from each area. A load on its own
    // has nothing to mix, so that count must not run.
    EXPECT_EQ(filetest::CapturedLog().find("LOAD:"), std::string::npos) << filetest::CapturedLog();
}

TEST_F(BufferAsync, LoadLooksInDefaultFirstThenThePlainName) {
    WriteFile(save + "/default/a.dat", "from-default");
    WriteFile(save + "/b.dat", "plain");
    WriteFile(game + "/c.dat", "bundle");
    const int a = Buffer_Create(1, buffer_grow, 1);
    const int b = Buffer_Create(8, buffer_fixed, 1);
    const int c = Buffer_Create(4, buffer_grow, 1);
    // The three files lie in three places: a.dat under "default", b.dat directly in the save
    // folder and c.dat in the game folder. Each is found only if the search goes on past the
    // places before it. A size of -1 takes the whole file.
    Load(a, "a.dat", 0, -1);
    Load(b, "b.dat", 3, -1); // a fixed buffer cuts the copy at its end
    Load(c, "c.dat", 0, 3);
    EXPECT_EQ(Async_DispatchPending(), 3);
    EXPECT_EQ(Content(a), "from-default");
    // Offset 3 and the five letters fill the eight bytes exactly. The expected string is given its
    // length because it starts with NUL bytes, which would otherwise end it at once.
    EXPECT_EQ(Content(b), std::string("\0\0\0plain", 8));
    EXPECT_EQ(Content(c).substr(0, 3), "bun");
    for (const Event& e : events)
        EXPECT_EQ(e.values.at("status"), 1);
}

TEST_F(BufferAsync, MissingFileGivesStatusZero) {
    const int id = Buffer_Create(4, buffer_grow, 1);
    Load(id, "nothing.dat", 0, -1);
    Async_DispatchPending();
    ASSERT_EQ(events.size(), 1u);
    // The error field stays 0 for a failure too, so status is the field that tells the two
    // outcomes apart.
    EXPECT_EQ(events[0].values.at("status"), 0);
    EXPECT_EQ(events[0].values.at("error"), 0);
}

TEST_F(BufferAsync, SaveThatCannotBeCreatedGivesStatusZero) {
    // A folder with something in it stands where the file should go, so the file can neither be
    // created there nor be moved into place.
    std::filesystem::create_directories(save + "/default/taken.dat/inner");
    Save(Filled("xyz"), "taken.dat", 0, 3);
    Async_DispatchPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values.at("status"), 0);
    EXPECT_EQ(events[0].values.at("error"), 0);
}

TEST_F(BufferAsync, GroupSavesAllItsFilesInOneRequest) {
    Begin("slot1");
    EXPECT_EQ(Save(Filled("one"), "a.sav", 0, 3), -1);
    EXPECT_EQ(Save(Filled("two"), "b.sav", 0, 3), -1);
    // Queued files wait for End: a pump in between finds no request to deliver.
    EXPECT_EQ(Async_DispatchPending(), 0);
    const double request = End();
    ASSERT_GE(request, 0);
    EXPECT_EQ(Async_DispatchPending(), 1);
    EXPECT_EQ(ReadFile(save + "/slot1/a.sav"), "one");
    EXPECT_EQ(ReadFile(save + "/slot1/b.sav"), "two");
    EXPECT_EQ(events[0].values.at("id"), request);
}

TEST_F(BufferAsync, GroupWithAFailingFileReportsStatusZeroAndKeepsTheOthers) {
    std::filesystem::create_directories(save + "/slot2/bad.sav/inner");
    // The files are handled one by one, so the failing one does not undo or stop the other. The
    // single status covers the whole group and is 0 as soon as one file fails.
    Begin("slot2");
    Save(Filled("good"), "good.sav", 0, 4);
    Save(Filled("bad"), "bad.sav", 0, 3);
    End();
    Async_DispatchPending();
    EXPECT_EQ(ReadFile(save + "/slot2/good.sav"), "good");
    EXPECT_EQ(events.at(0).values.at("status"), 0);
}

TEST_F(BufferAsync, GroupLoadsFromTheSaveAreaAndRefusesMixingWithTheBundle) {
    WriteFile(save + "/g/x.dat", "xx");
    WriteFile(save + "/g/y.dat", "yy");
    const int x = Buffer_Create(2, buffer_grow, 1), y = Buffer_Create(2, buffer_grow, 1);
    Begin("g");
    Load(x, "x.dat", 0, -1);
    Load(y, "y.dat", 0, -1);
    ASSERT_GE(End(), 0);
    Async_DispatchPending();
    EXPECT_EQ(Content(x) + Content(y), "xxyy");
    EXPECT_NE(filetest::CapturedLog().find("LOAD: numFiles 2, numBundleFiles 0\n"), std::string::npos);

    WriteFile(game + "/only-bundle.dat", "b");
    Begin("g");
    // This file exists only in the game folder, while y.dat was written to the save area above.
    // The mix is found in End and not when the second load is queued.
    Load(x, "only-bundle.dat", 0, -1);
    Load(y, "y.dat", 0, -1);
    EXPECT_EQ(Raised([&] { End(); }), "Do not mix buffer loads from bundle and savedata in one group.");
    // The refused group holds its buffers no longer, and no group stays open.
    EXPECT_EQ(Buffer_Get(x)->referenceCount, 0);
    EXPECT_EQ(Raised([&] { End(); }), "no matching buffer_group_begin");
}

TEST_F(BufferAsync, PendingLoadHoldsItsBufferUntilTheEvent) {
    WriteFile(save + "/default/held.dat", "h");
    const int id = Buffer_Create(1, buffer_grow, 1);
    Load(id, "held.dat", 0, -1);
    Args del;
    del.Num(id);
    // The one other user named in the message is the queued load. Deleting now would leave it
    // without a target; once the event has been delivered the hold is gone and the same call
    // succeeds.
    EXPECT_EQ(Raised([&] { Call(buffer_delete, del); }), "Cannot delete buffer, it's in use by 1 others");
    Async_DispatchPending();
    Call(buffer_delete, del);
    EXPECT_EQ(Buffer_Get(id), nullptr);
}

TEST_F(BufferAsync, QueueingErrors) {
    const int id = Filled("ab");
    EXPECT_EQ(Raised([&] { Save(99, "x", 0, 1); }), "Illegal Buffer Index 99");
    EXPECT_EQ(Raised([&] { Load(99, "x", 0, 1); }), "Illegal Buffer Index 99");
    for (const char* bad : {"a/b", "a\\b", "a b", "a\tb", "a\nb", "a\rb"})
        EXPECT_EQ(Raised([&] { Begin(bad); }),
                  "Group name should not contain whitespace or slash characters.")
            << bad;
    Begin("ok");
    EXPECT_EQ(Raised([&] { Begin("again"); }), "only one buffer group at a time");
    Save(id, "s", 0, 2);
    EXPECT_EQ(Raised([&] { Load(id, "l", 0, 2); }), "mixing async save and loads in the same group");
    // A count of 0 shows two things: the refused load kept no hold, and the save queued before it
    // took none either.
    EXPECT_EQ(Buffer_Get(id)->referenceCount, 0);
    // The refused load left the group open with its one save, so it has to be ended before the
    // next Begin is allowed.
    End();
    Begin("empty");
    // An empty group is refused but closed all the same, which is why the second End finds no
    // group to match.
    EXPECT_EQ(Raised([&] { End(); }), "no content in group to save");
    EXPECT_EQ(Raised([&] { End(); }), "no matching buffer_group_begin");
}

TEST_F(BufferAsync, GroupOptionsAnswerByName) {
    struct Case {
        const char* option;
        double result;
    };
    // Names are matched with their case, so "subtitle" answers 1 and "Subtitle" 0. As several
    // known options answer 0 too, the result cannot tell an unknown name, and the log is checked
    // for that.
    for (const Case c : {Case{"subtitle", 1}, Case{"slottitle", 1}, Case{"showdialog", 1},
                         Case{"savepadindex", 0}, Case{"saveslotsize", 0}, Case{"vita_outofspace_msg", 0},
                         Case{"accountindex", 0}, Case{"Subtitle", 0}, Case{"other", 0}}) {
        Args a;
        a.Str(c.option).Num(1);
        EXPECT_EQ(Call(buffer_async_group_option, a), c.result) << c.option;
    }
    EXPECT_NE(filetest::CapturedLog().find("unknown option other passed to F_BUFFER_Async_Group_Option\n"),
              std::string::npos);
    Args a;
    a.Str("temprloc").Str((save + "/staging").c_str());
    EXPECT_EQ(Call(buffer_async_group_option, a), 0);
    // This option also answers 0, so its effect is looked for in the list it leaves behind.
    EXPECT_NE(g_WriteAllowList, nullptr);
}

} // namespace
