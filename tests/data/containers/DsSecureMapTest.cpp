// Machine-bound map files: round trips through files and buffers, other
// machines and hostile bytes refused.
#include "data/file/FileTestSupport.h"

#include "core/base/Sha1.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/containers/DsSecureMap.h"
#include "data/services/MachineId.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using filetest::Args;
using filetest::CallInto;
using filetest::Result;

namespace {

// Gives each test a private machine-id file as the id source, so rewriting that file turns the
// test process into another machine. Save and load go through the built-ins' argument form, as a
// program would call them.
class SecureMap : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Buffer_InitTable();
        idFile = root + "/machine-id";
        SetMachine("4f0c2d9a7b1e4c55a3d2e1f0b9c8d7e6\n");
        const char* sources[] = {idFile.c_str()};
        MachineId_SetSources(sources, 1);
    }
    void TearDown() override {
        // Sources, key, buffers and containers are process-wide, so they are put back here or the
        // next test would start with this one's machine and key.
        MachineId_SetSources(nullptr, 0);
        g_SecureMapKey = kSecureMapKeyDefault;
        Buffer_FreeAll();
        DS_FreeAll();
        FileWorld::TearDown();
    }
    void SetMachine(const std::string& id) { WriteFile(idFile, id); }

    double SaveFile(int map, const char* name) {
        Args a;
        a.Num(map).Str(name);
        Result r;
        CallInto(r, F_DsMapSecureSave, a);
        return r.Real();
    }
    // Returns the id of a newly created map, or -1 when the file is refused or missing.
    double LoadFile(const char* name) {
        Args a;
        a.Str(name);
        Result r;
        CallInto(r, F_DsMapSecureLoad, a);
        return r.Real();
    }
    double LoadBuffer(int id) {
        Args a;
        a.Num(id);
        Result r;
        CallInto(r, F_DsMapSecureLoadBuffer, a);
        return r.Real();
    }

    // A map {"name": "ann", "score": 12.5, "inner": {"k": "v"}, "list": [1, "two"]}.
    int Sample() {
        const int map = DS_CreateMap();
        DS_MapAddString(map, "name", "ann");
        DS_MapAddReal(map, "score", 12.5);
        const int inner = DS_CreateMap();
        DS_MapAddString(inner, "k", "v");
        // Held until the function returns, since DS_FindMap and DS_FindList below hand out bare
        // pointers to live containers.
        DsLockScope lock;
        RValue key, value;
        RValue_MakeUndefined(&key);
        RValue_MakeString(&key, "inner");
        value.real = inner;
        value.flags = 0;
        // A nested map is stored as its id in a Real, with a mark bit in the kind word. The mark
        // makes the saver write an object; without it the entry would be saved as a plain number.
        value.kind = static_cast<uint32_t>(RValueKind::Real) | kDsMarkNestedMap;
        DS_FindMap(map)->Add(&key, &value);
        key.Free();
        const int list = DS_CreateList();
        DS_ListAddInt64(list, 1);
        RValue two;
        RValue_MakeUndefined(&two);
        RValue_MakeString(&two, "two");
        DS_FindList(list)->Add(&two);
        two.Free();
        DS_MapAddList(map, "list", list);
        return map;
    }

    // The map's content as text, nested containers written out.
    std::string Describe(int id, uint32_t mark = kDsMarkNestedMap) {
        DsLockScope lock;
        std::string out;
        if (mark == kDsMarkNestedList) {
            CDS_List* list = DS_FindList(id);
            if (!list) return "<no list>";
            out = "[";
            for (int i = 0; i < list->Size(); ++i)
                out += Item(list->GetItem(i)) + ",";
            return out + "]";
        }
        CDS_Map* map = DS_FindMap(id);
        if (!map) return "<no map>";
        // Sorting by key makes the text independent of the map's own iteration order, so two maps
        // with equal content compare equal as strings.
        std::map<std::string, std::string> sorted;
        for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n))
            sorted[RValue_GetCString(&n->key)] = Item(&n->value);
        out = "{";
        for (const auto& [k, v] : sorted)
            out += k + "=" + v + ",";
        return out + "}";
    }
    std::string Item(const RValue* v) {
        // The mark bits are tested before the kind, as a marked entry is otherwise a Real and
        // would print its id, which differs between the original and the loaded copy.
        if (v->kind & kDsMarkNestedMap) return Describe(static_cast<int>(v->real), kDsMarkNestedMap);
        if (v->kind & kDsMarkNestedList) return Describe(static_cast<int>(v->real), kDsMarkNestedList);
        if (v->Kind() == RValueKind::String) return std::string("'") + RValue_GetCString(v) + "'";
        char text[32];
        // %g writes 1 as "1" and 12.5 as "12.5", so an Int64 that comes back as a Real still gives
        // the same text.
        std::snprintf(text, sizeof text, "%g", RValue_ToReal(v));
        return text;
    }

    std::string idFile;
};

TEST_F(SecureMap, FileRoundTripKeepsKeysValuesAndNesting) {
    const int map = Sample();
    EXPECT_EQ(SaveFile(map, "profile.dat"), 0);
    const std::string stored = ReadFile(save + "/profile.dat");
    ASSERT_GT(stored.size(), 80u);
    EXPECT_EQ(stored.substr(0, 80).find_first_not_of("0123456789abcdef"), std::string::npos);
    const double loaded = LoadFile("profile.dat");
    ASSERT_GE(loaded, 0);
    EXPECT_NE(loaded, map);
    EXPECT_EQ(Describe(static_cast<int>(loaded)), "{inner={k='v',},list=[1,'two',],name='ann',score=12.5,}");
    EXPECT_EQ(Describe(static_cast<int>(loaded)), Describe(map));
}

TEST_F(SecureMap, HeaderIsStableAndDiffersBetweenMachinesAndKeys) {
    const std::string first = SecureMap_MachineHeader();
    EXPECT_EQ(first.size(), 80u);
    EXPECT_EQ(SecureMap_MachineHeader(), first);
    SetMachine("0000000000000000000000000000000a");
    EXPECT_NE(SecureMap_MachineHeader(), first);
    SetMachine("4f0c2d9a7b1e4c55a3d2e1f0b9c8d7e6\n");
    g_SecureMapKey = "another program";
    EXPECT_NE(SecureMap_MachineHeader(), first);
    // Words alternate between the two digests: B is the digest of a short
    // number, never of the machine id.
    const char* none[] = {"/nonexistent/machine-id"};
    MachineId_SetSources(none, 1);
    EXPECT_EQ(SecureMap_MachineHeader().size(), 80u);
    // The digests of every four-digit number, as the header spells a digest.
    std::map<std::string, int> numbers;
    for (int n = 1000; n <= 9999; ++n) {
        const std::string text = std::to_string(n);
        Sha1Context context;
        Sha1_Init(&context);
        Sha1_Update(&context, text.data(), text.size());
        Sha1_Final(&context);
        // Five words of eight hex digits and a final zero. Each call writes nine bytes, and its
        // terminator is overwritten by the next word's first digit.
        char words[41];
        for (int i = 0; i < 5; ++i)
            std::snprintf(words + 8 * i, 9, "%08x", context.intermediateHash[i]);
        numbers[words] = n;
    }
    // No machine id (the sources set above), then two of them.
    for (const char* machine :
         {"", "4f0c2d9a7b1e4c55a3d2e1f0b9c8d7e6\n", "0000000000000000000000000000000a"}) {
        if (*machine) {
            SetMachine(machine);
            const char* sources[] = {idFile.c_str()};
            MachineId_SetSources(sources, 1);
        }
        const std::string header = SecureMap_MachineHeader();
        ASSERT_EQ(header.size(), 80u);
        std::string a, b;
        // Splits the header into ten words of eight characters: words 0, 2, 4, 6, 8 join into a,
        // words 1, 3, 5, 7, 9 into b, giving two digests of forty characters each.
        for (size_t i = 0; i < 10; ++i)
            (i % 2 ? b : a) += header.substr(8 * i, 8);
        EXPECT_EQ(numbers.count(b), 1u) << machine << ": " << header;
        EXPECT_EQ(numbers.count(a), 0u) << machine << ": " << header;
    }
}

TEST_F(SecureMap, FileFromAnotherMachineLoadsAsMinusOne) {
    SaveFile(Sample(), "profile.dat");
    SetMachine("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(LoadFile("profile.dat"), -1);
    // The file was saved while the id ended in a newline; loading without it still works, so the
    // line end is not part of the id.
    SetMachine("4f0c2d9a7b1e4c55a3d2e1f0b9c8d7e6");
    EXPECT_GE(LoadFile("profile.dat"), 0);
}

TEST_F(SecureMap, HostileFilesAreRefused) {
    SaveFile(Sample(), "good.dat");
    const std::string good = ReadFile(save + "/good.dat");
    const std::string header = good.substr(0, 80);
    // Bodies are fixed base64 texts made outside the code under test.
    auto body = [&](const std::string& base64) { return header + base64; };
    std::string deepNesting; // 5000 '[' and a zero byte
    // "W1tb" decodes to three '[' and "W1sA" to two and a zero byte: 1666 * 3 + 2 = 5000.
    for (int i = 0; i < 1666; ++i)
        deepNesting += "W1tb";
    deepNesting += "W1sA";
    std::string flipped = good;
    // Swaps one hex digit for a different hex digit, so the header keeps its length and alphabet
    // and is refused for its content alone.
    flipped[17] = flipped[17] == 'a' ? 'b' : 'a';
    // The body rows keep this machine's valid header, as a wrong one would cause the refusal by
    // itself and the row would prove nothing about its body.
    const std::map<std::string, std::string> cases = {
        {"empty", ""},
        {"short header", header.substr(0, 79)},
        {"header only", header},
        {"changed header", flipped},
        {"truncated body", good.substr(0, good.size() - 3)},
        {"body not base64", header + "!!!!"},
        {"no zero byte", body("eyJhIjoxfQ==")},    // {"a":1}
        {"zero inside", body("e30AeyJhIjoxfQA=")}, // {} 0 {"a":1} 0
        {"not json", body("eyJhIjoA")},            // {"a": 0
        {"not an object", body("WzEsMl0A")},       // [1,2] 0
        {"deep nesting", body(deepNesting)},
    };
    for (const auto& [label, bytes] : cases) {
        WriteFile(save + "/bad.dat", bytes);
        EXPECT_EQ(LoadFile("bad.dat"), -1) << label;
    }
    EXPECT_EQ(LoadFile("missing.dat"), -1);
    // A refused load must also free what it had built up to that point, so the counts are those of
    // Sample alone.
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 1 + 1); // the sample and its inner map only
    EXPECT_EQ(DS_LiveCount(kDsKindList), 1);
}

// An unknown map id is no error when saving: the call reports 0 and writes a file that loads as an
// empty map.
TEST_F(SecureMap, MissingMapSavesAnEmptyObject) {
    EXPECT_EQ(SaveFile(9999, "none.dat"), 0);
    const std::string stored = ReadFile(save + "/none.dat");
    // base64 of "{ }" and its zero byte.
    EXPECT_EQ(stored.substr(80), "eyB9AA==");
    const double loaded = LoadFile("none.dat");
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Describe(static_cast<int>(loaded)), "{}");
}

TEST_F(SecureMap, BufferRoundTripFromTheCurrentPosition) {
    const int empty = DS_CreateMap();
    const int buffer = Buffer_Create(1, buffer_grow, 1);
    // A position other than 0 shows that saving starts where the buffer stands. The one-byte
    // growing buffer has to enlarge itself to take the 91 bytes this ends at.
    Buffer_Get(buffer)->seekPosition = 3;
    Args a;
    a.Num(empty).Num(buffer);
    Result r;
    CallInto(r, F_DsMapSecureSaveBuffer, a);
    EXPECT_EQ(r.Real(), 0);
    // 80 + base64 of "{ }" and its zero byte.
    EXPECT_EQ(Buffer_Get(buffer)->seekPosition, 3 + 80 + 8);
    Buffer_Get(buffer)->seekPosition = 3;
    const double loaded = LoadBuffer(buffer);
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Describe(static_cast<int>(loaded)), "{}");

    const int map = Sample();
    const int big = Buffer_Create(4096, buffer_fixed, 1); // room to spare after the stored form
    Args b;
    b.Num(map).Num(big);
    Result rb;
    CallInto(rb, F_DsMapSecureSaveBuffer, b);
    // The stored form fills only the front of the 4096 bytes, so the loader has to find its end
    // without relying on the buffer's size.
    Buffer_Get(big)->seekPosition = 0;
    const double again = LoadBuffer(big);
    ASSERT_GE(again, 0);
    EXPECT_EQ(Describe(static_cast<int>(again)), Describe(map));
    EXPECT_EQ(LoadBuffer(777), -1);
    // Leaves 96 bytes, enough for a header of 80, but what stands there is not one.
    Buffer_Get(big)->seekPosition = 4000;
    EXPECT_EQ(LoadBuffer(big), -1);
}

} // namespace
