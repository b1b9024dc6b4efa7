/*
 * Brings a game's data file into memory and takes it through the steps that make it runnable, with
 * s_state carrying the results between them. RunnerLoadGame finds and reads the file;
 * LoadGameHeader walks the chunks and reads the header, code, strings and variables; LoadGameData
 * hands the chunks to their readers and links a compiled module; PrepareGame then runs the prepare
 * steps. A DataFileError raised in either chunk pass becomes a false result with a stored message.
 * FreeGameData detaches the image, but its block is released only by DataFile_ReleaseImage, which
 * the next load calls.
 */
#include "assets/datafile/DataFileLoader.h"

#include "assets/code/CodeChunks.h"
#include "assets/code/FunctionLookup.h"
#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/debug/DebugSymbols.h"
#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "assets/options/OptionsIni.h"
#include "assets/path/Path.h"
#include "assets/timeline/TimeLine.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/base/Support.h"
#include "core/code/CCode.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "platform/FileSystem.h"

#include <cstring>
#include <new>
#include <optional>

namespace {

constexpr uint32_t kGEN8 = ChunkId("GEN8");
constexpr uint32_t kGEN7 = ChunkId("GEN7");
constexpr uint32_t kGENL = ChunkId("GENL");
constexpr uint32_t kOPTN = ChunkId("OPTN");
constexpr uint32_t kCODE = ChunkId("CODE");
constexpr uint32_t kSTRG = ChunkId("STRG");
constexpr uint32_t kVARI = ChunkId("VARI");
constexpr uint32_t kFUNC = ChunkId("FUNC");
constexpr uint32_t kSCPT = ChunkId("SCPT");
constexpr uint32_t kGLOB = ChunkId("GLOB");
constexpr uint32_t kGMEN = ChunkId("GMEN");
constexpr uint32_t kTPAG = ChunkId("TPAG");
constexpr uint32_t kAGRP = ChunkId("AGRP");
constexpr uint32_t kNINE = ChunkId("NINE");
// Ids the second pass accepts without doing anything. STRG and VARI are here because the first
// pass has already read them.
constexpr uint32_t kPassedOver[] = {kSTRG,           kVARI,           ChunkId("DAFL"), ChunkId("HELP"),
                                    ChunkId("RASP"), ChunkId("PSPS"), ChunkId("STAT")};

DataFileLoaderState s_state;
BuiltinRegistration s_registration = nullptr;
// One slot per step, indexed by the enum. An empty slot is skipped by PrepareGame, except for the
// two steps that have a default.
PrepareFunction s_prepare[size_t(PrepareStep::Count)] = {};
LoadHookFunction s_hooks[size_t(LoadHook::Count)] = {};

void RunHook(LoadHook hook) {
    if (LoadHookFunction function = s_hooks[size_t(hook)]) function();
}
// The block RunnerLoadGame read; kept until a later load after FreeGameData.
uint8_t* s_ownedImage = nullptr;
// While this is set, DataFile_ReleaseImage leaves the block alone; FreeGameData is what clears it.
bool s_ownedImageInUse = false;

// The function index of the second pass, made when first needed and again
// after a chunk that adds functions (scripts, extensions).
std::optional<FunctionLookup> s_functions;
// The reference dies when s_functions is reset, so fetch it anew for each use instead of holding
// it across chunks.
const FunctionLookup& Functions() {
    if (!s_functions) s_functions.emplace();
    return *s_functions;
}

bool IsHeader(uint32_t id) {
    return id == kGEN8 || id == kGEN7 || id == kGENL;
}

// Refusals of a pass become its false result with the message kept.
template <class Pass> bool Guarded(Pass pass) {
    // Only DataFileError is caught; other exceptions pass through. Whatever the pass had written
    // to s_state before the refusal stays there.
    try {
        return pass();
    } catch (const DataFileError& error) {
        s_state.refused = true;
        s_state.lastError = error.what();
        g_LogConsole->Output("%s\n", error.what());
        return false;
    }
}

// A list of code indexes {u32 count, count u32} copied out (the list may be
// unaligned in the image).
std::vector<int32_t> ReadCodeIndexList(const DataView& file, const DataChunk& chunk) {
    uint32_t count = 0;
    if (!file.Sub(chunk.bodyOffset, chunk.size).ListCount(0, &count))
        DataFile_Refuse(chunk.id, chunk.bodyOffset, "the count %u is larger than the chunk", count);
    // Sized only after the count was checked against the chunk, so a corrupt count cannot ask for
    // a huge allocation. With the body at 100, entry 2 is read from 100 + 4 + 8 = 112.
    std::vector<int32_t> list(count);
    for (uint32_t i = 0; i < count; ++i)
        file.I32(chunk.bodyOffset + 4 + uint64_t(i) * 4, &list[i]);
    return list;
}

std::string DirectoryOf(const std::string& path) {
    // The result keeps its trailing separator, and a bare file name gives an empty string. A
    // backslash is looked for only when there is no slash at all, so "a/b\c" gives "a/".
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void ComputeWorkingDirectory(const std::string& path) {
    // Computed once per process: a later load keeps the first directory, even when the first name
    // had none.
    static bool computed = false;
    if (computed) return;
    computed = true;
    s_state.workingDirectory = DirectoryOf(path);
    if (s_state.workingDirectory.empty()) return;
    const std::string rule(73, '#');
    g_StartupConsole->Output("%s\n", rule.c_str());
    g_StartupConsole->Output("####!!!!$$$$$$ pwd - %s\n", s_state.workingDirectory.c_str());
    g_StartupConsole->Output("%s\n", rule.c_str());
}

// Reads a whole file into one memory-manager block; none when it cannot.
uint8_t* ReadWhole(const std::string& path, uint64_t* length) {
    const int64_t size = platform::RegularFileLength(path.c_str());
    if (size < 0) return nullptr;
    MemoryManager::PushContext("WAD file");
    // An empty file still gets a one-byte block, so a null result stands for failure alone. The
    // length is written only on success.
    auto* block =
        static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size ? size : 1), "WAD file", __LINE__, false));
    MemoryManager::PopContext();
    if (!block) return nullptr;
    if (!platform::ReadFileInto(path.c_str(), block, uint64_t(size))) {
        MemoryManager::Free(block);
        return nullptr;
    }
    *length = uint64_t(size);
    return block;
}

// The project name names the save folder, so two games never share one;
// a file without it keeps the runner's own name.
void AdoptGameName() {
    GameDataInfo& info = GameData_Info();
    const GameHeader& header = Game_Header();
    const std::string name = header.hasProjectName && !header.projectName.empty() ? header.projectName : "runner";
    // This runs twice per load, at the header chunk and again after the first pass; the comparison
    // keeps the second call from resetting the save prefix when the name is unchanged.
    if (name != info.gameName) {
        info.gameName = name;
        Platform_ResetSavePrePend();
    }
}

void FillGameDataInfo() {
    GameDataInfo& info = GameData_Info();
    const CompiledModuleDescriptor* module = CoreBootstrap_Module();
    // RUNNER_BYTECODE=1 clears the compiled flag: code keeps its bytecode.
    info.compiledMode = module != nullptr && !Code_BytecodePreferred();
    info.hasCodeEntries = s_state.codePresent;
    // Bit 0 is inverted: a debug byte of 0 or 2 gives a debug build, 1 or 3 does not.
    info.debugBuild = (Game_Header().debugByte & 1) == 0;
    // A module's own count wins whenever there is one, even if bytecode is preferred. Without a
    // module the count comes from the CODE chunk, so the first pass must have read it by now.
    info.codeEntryCount = module ? module->functionCount : int(Code_ChunkInfo().count);
    AdoptGameName();
}

void FirstPassChunk(uint8_t* image, uint64_t length, const DataChunk& chunk) {
    // A reference, so what the header chunk fills in is seen by the chunks after it. A CODE or
    // VARI chunk placed before the header would be read with the default layout flag.
    const GameHeader& header = Game_Header();
    if (IsHeader(chunk.id)) {
        g_StartupConsole->Output("Get Header Information\n");
        Header_ReadFirstPass(image, length, chunk.id, chunk.bodyOffset, chunk.size);
        // Registration already reads the save folder (the highscore table,
        // the gamepad mappings): it must be the game's own.
        AdoptGameName();
        g_StartupConsole->Output("InitQVLFunctions\n");
        if (s_registration) s_registration(header.majorVersion);
    } else if (chunk.id == kCODE) {
        g_StartupConsole->Output("Code_Load()\n");
        s_state.codePresent = true;
        Code_Load(image, length, chunk, header.newLayout);
    } else if (chunk.id == kSTRG) {
        g_StartupConsole->Output("ID_STRG\n");
        uint32_t count = 0;
        if (!DataView{image, length}.Sub(chunk.bodyOffset, chunk.size).ListCount(0, &count))
            DataFile_Refuse(chunk.id, chunk.bodyOffset, "the string count is larger than the chunk");
        s_state.stringCount = count;
        // Skips the count word, so DataFile_String can index the offsets directly from here.
        s_state.stringListOffset = chunk.bodyOffset + 4;
    } else if (chunk.id == kVARI) {
        g_StartupConsole->Output("VARI_Load()\n");
        VARI_Load(image, length, chunk, header.newLayout, Header_ScriptObjects());
    }
}

// The second pass's handling of one chunk; false for an unknown id.
bool SecondPassChunk(uint8_t* image, uint64_t length, const DataChunk& chunk) {
    const DataView file{image, length};
    const GameHeader& header = Game_Header();
    const uint8_t* body = image + chunk.bodyOffset;
    switch (chunk.id) {
    case kGEN7:
    case kGENL:
    case kGEN8:
        if (chunk.id != kGEN8) Game_Header().formatNumber = 700;
        Game_ReadHeader(image, length, chunk.id, chunk.bodyOffset, chunk.size);
        // Structs are asked to dispose of themselves only in games built for it.
        GC_SetDisposeEnabled(Header_ScriptObjects());
        if (Header_ScriptObjects()) RunHook(LoadHook::ScriptObjects);
        return true;
    case kOPTN:
        Option_Load(image, length, chunk.id, chunk.bodyOffset, chunk.size, header.bytecodeVersion);
        return true;
    case kCODE:
        // Read by the first pass; old-numbered bytecode is renumbered on a
        // copy when its code is first prepared, so the image stays as read.
        return true;
    case kFUNC:
        // An earlier SCPT chunk has dropped the old index, so the lookup built here knows its
        // scripts.
        FUNC_Load(image, length, chunk, header.newLayout, Functions());
        return true;
    case kSCPT:
        Script_Load(body, chunk.size, image, size_t(length), 0);
        // An index made before this point lacks the scripts just loaded; the next call of
        // Functions() builds a fresh one.
        s_functions.reset();
        return true;
    case kGLOB:
        s_state.globalInitCode = ReadCodeIndexList(file, chunk);
        // A raw pointer into the vector's storage. Whoever clears or refills the vector must renew
        // or null it, as LoadGameChunks and FreeGameData do.
        GameData_Info().globalInitCode = s_state.globalInitCode.data();
        GameData_Info().globalInitCount = int(s_state.globalInitCode.size());
        return true;
    case kGMEN:
        s_state.gameEndCode = ReadCodeIndexList(file, chunk);
        return true;
    case kTPAG:
        // Points into the image instead of copying, so it is good only as long as the image block.
        s_state.texturePageList = body;
        s_state.texturePageListSize = chunk.size;
        return true;
    case kNINE:
        g_LogConsole->Output("Nine-slice resource type not handled yet\n");
        return true;
    case kAGRP:
        // Handled before the reader table is consulted, since the table's AGRP entry would run
        // whatever the audio option says. With audio off the chunk still counts as known.
        if (Game_Options().audioEnabled) DataFile_RunChunkReader(chunk.id, body, chunk.size, image);
        return true;
    default:
        break;
    }
    for (uint32_t id : kPassedOver)
        if (chunk.id == id) return true;
    if (DataFile_HasChunkReader(chunk.id)) {
        // The reader's own result is not passed on, because the return value here tells only
        // whether the id is known. A reader that has to stop the load raises a DataFileError.
        DataFile_RunChunkReader(chunk.id, body, chunk.size, image);
        if (chunk.id == ChunkId("EXTN")) s_functions.reset();
        return true;
    }
    g_LogConsole->Output("unknown Chunk %s:%d\n", ChunkName(chunk.id).c_str(), int(chunk.id));
    return false;
}

} // namespace

bool DataFile_LoaderReadsChunk(uint32_t id) {
    // AGRP is left out of this list: the loader only decides whether its reader runs, and another
    // area may still install that reader. The passed-over ids do belong, since the second pass
    // returns before it would look up a reader for them.
    for (uint32_t own : {kGEN8, kGEN7, kGENL, kOPTN, kCODE, kFUNC, kSCPT, kGLOB, kGMEN, kTPAG, kNINE})
        if (id == own) return true;
    for (uint32_t passed : kPassedOver)
        if (id == passed) return true;
    return false;
}

DataFileLoaderState& DataFile_State() {
    return s_state;
}

bool DataFile_Refused() {
    return s_state.refused;
}

const std::string& DataFile_LastError() {
    return s_state.lastError;
}

void DataFile_SetBuiltinRegistration(BuiltinRegistration registration) {
    s_registration = registration;
}

void DataFile_SetLoadHook(LoadHook hook, LoadHookFunction function) {
    // Passing null empties the slot, and RunHook then does nothing for it.
    if (hook < LoadHook::Count) s_hooks[size_t(hook)] = function;
}

void DataFile_SetPrepareStep(PrepareStep step, PrepareFunction function) {
    // Passing null brings back the default for Scripts and TimeLines and disables any other step.
    if (step < PrepareStep::Count) s_prepare[size_t(step)] = function;
}

bool RunnerLoadGame(const std::string& gameFile, LinkDescriptorFill fill) {
    g_StartupConsole->Output("RunnerLoadGame: %s\n", gameFile.c_str());
    s_state.refused = false;
    s_state.lastError.clear();

    // The descriptor is allocated once and reused by later loads until FreeGameData. It is built
    // by placement new in a memory-manager block, so it has to be destroyed by hand and never with
    // delete.
    if (!s_state.descriptor) {
        void* block = MemoryManager::Alloc(sizeof(LinkDescriptor), "Runner_Form", __LINE__, true);
        if (!block) return false;
        s_state.descriptor = new (block) LinkDescriptor();
    }
    *s_state.descriptor = LinkDescriptor();
    // The fill routine starts from default values, so a field it leaves alone does not carry over
    // from an earlier load.
    if (fill) fill(s_state.descriptor);
    // The registered pointer leads into the descriptor, so it must be cleared whenever the
    // descriptor is freed. Without a fill routine no module is registered at all.
    CoreBootstrap_SetModule(fill ? &s_state.descriptor->module : nullptr);

    std::string name;
    const LinkDescriptor& d = *s_state.descriptor;
    // An embedded image wins over a given file name. The executable's path then serves as the
    // name, so the options and debug files are looked for beside the executable.
    if (d.embeddedImage) {
        name = platform::ExecutablePath();
    } else if (!gameFile.empty()) {
        name = gameFile;
        g_StartupConsole->Output("RunnerLoadGame() - %s\n", name.c_str());
    } else {
        // No file dialog on this platform: the reason is printed instead.
        if (!Runner_Options().headless)
            Support_ShowMessage(
                "No game file was given: pass -game <file> or put \"data.win\" beside the runner.");
        // The refused flag stays false here, which sets a missing file apart from a corrupt one.
        s_state.lastError = "no game file";
        return false;
    }
    s_state.paths.gameFile = name;
    ComputeWorkingDirectory(name);

    // "options.ini" in the game file's folder.
    g_StartupConsole->Output("KXG Game launching. Game file: %s\n", name.c_str());
    const std::string folder = DirectoryOf(name);
    s_state.paths.optionsIni.clear();
    if (!folder.empty()) {
        // The trailing separator is cut and a slash put back, so "/games/a/" gives
        // "/games/a/options.ini". A name without a folder skips the options file altogether.
        s_state.paths.optionsIni = folder.substr(0, folder.size() - 1) + "/options.ini";
        g_StartupConsole->Output("Checking if INIFile exists at %s\n", s_state.paths.optionsIni.c_str());
        if (platform::IsRegularFile(s_state.paths.optionsIni.c_str())) {
            g_StartupConsole->Output("INIFile %s Exists, loading....\n", s_state.paths.optionsIni.c_str());
            Options_ReadIniFile(s_state.paths.optionsIni);
        }
    }

    // The debug-symbol file: the name cut at its last dot, anywhere in the path.
    s_state.paths.debugFile.clear();
    const size_t dot = name.find_last_of('.');
    // "/games/a/data.win" gives "/games/a/data.kxdebug", whereas "/games/v1.2/data" is cut inside
    // the folder name and gives "/games/v1.kxdebug".
    if (dot != std::string::npos) {
        s_state.paths.debugFile = name.substr(0, dot) + ".kxdebug";
        uint64_t debugLength = 0;
        if (uint8_t* debug = ReadWhole(s_state.paths.debugFile, &debugLength)) {
            // The block stays allocated after the symbols are loaded; s_state owns it until
            // FreeGameData.
            s_state.debugImage = debug;
            s_state.debugLength = debugLength;
            LoadDebugFile(debug, debugLength);
        }
    }

    g_StartupConsole->Output("Reading File %s\n", name.c_str());
    // Frees the block of a game that was already given up, before the new one is allocated, so the
    // two need not be in memory together.
    DataFile_ReleaseImage();
    uint8_t* image = nullptr;
    uint64_t length = 0;
    if (d.embeddedImage) {
        // Chains are patched in place, so the image must be writable.
        length = d.embeddedImageLength;
        image = static_cast<uint8_t*>(MemoryManager::Alloc(length ? length : 1, "WAD file", __LINE__, false));
        if (image) std::memcpy(image, d.embeddedImage, length);
    } else {
        // A name that is not a file as given is looked for on the write side,
        // where an earlier game may have saved it.
        std::string readFrom = name;
        if (!platform::IsRegularFile(name.c_str())) {
            const std::string saved = LoadSave_SavePath(name.c_str());
            if (!saved.empty() && platform::IsRegularFile(saved.c_str())) readFrom = saved;
        }
        // Only the read is redirected: the messages and paths.gameFile keep the name as it was
        // given.
        image = ReadWhole(readFrom, &length);
        if (image)
            g_StartupConsole->Output("Loaded File %s(%d)\n", name.c_str(), int(length));
        else
            g_DebugConsole->Output("FAILED to load File %s\n", name.c_str());
    }
    if (!image) {
        Support_ShowMessage(("Unable to find game!!: " + name).c_str());
        s_state.lastError = "Unable to find game!!: " + name;
        return false;
    }
    s_ownedImage = image;
    s_ownedImageInUse = true;
    // The tag decides only whether this line is logged. The sizes in the container are checked
    // later, by the walk in LoadGameHeader.
    if (length >= 4 && (std::memcmp(image, "FORM", 4) == 0 || std::memcmp(image, "MROF", 4) == 0))
        g_StartupConsole->Output("IFF wad found\n");
    DataFile_SetImage(image, length);
    return true;
}

bool LoadGameHeader(uint8_t* image, uint64_t length) {
    DataFile_SetImage(image, length);
    s_state.refused = false;
    s_state.lastError.clear();
    // What the first pass fills is emptied beforehand, so a file that lacks a chunk does not show
    // the values of the one before.
    s_state.codePresent = false;
    s_state.stringCount = 0;
    s_state.chunks.clear();
    Game_Header() = GameHeader();
    Code_Reset();
    return Guarded([&] {
        // The table is kept in s_state so the second pass can use it without another walk. A
        // refused walk leaves it empty.
        s_state.chunks = DataFile_WalkChunks(image, length);
        for (const DataChunk& chunk : s_state.chunks)
            if (chunk.size != 0) FirstPassChunk(image, length, chunk);
        // Has to follow the loop, since it combines the header with what the CODE chunk supplied.
        // A refusal skips it.
        FillGameDataInfo();
        return true;
    });
}

bool LoadGameData() {
    g_StartupConsole->Output("LoadGameData()\n");
    return LoadGameChunks(DataFile_Image(), DataFile_ImageLength());
}

bool LoadGameChunks(uint8_t* image, uint64_t length) {
    g_StartupConsole->Output("initialise everything!\n");
    Script_Init();
    // Registries and kept chunks still hold the previous load's data, so both are emptied before
    // any chunk is read.
    DataFile_RunRegistryResets();
    DataFile_ForgetKeptChunks();
    // Set before the chunks are read, so a file without an OPTN chunk still has its options
    // defined.
    Options_SetDefaults();
    s_state.globalInitCode.clear();
    s_state.gameEndCode.clear();
    GameData_Info().globalInitCode = nullptr;
    GameData_Info().globalInitCount = 0;
    s_state.texturePageList = nullptr;
    s_state.unknownChunks = 0;
    s_state.linked = false;

    if (!CoreBootstrap_BeginLoad()) return false;
    // New objects join generation 0 again however the pass ends (a name no
    // registry knows raises a runtime error through it).
    struct EndLoad {
        // Runs on every return below, the one for a null image included, and also when an
        // exception other than DataFileError leaves the function. It is declared after
        // CoreBootstrap_BeginLoad has succeeded, so a load that never began is not ended.
        ~EndLoad() {
            s_functions.reset();
            CoreBootstrap_EndLoad();
        }
    } endLoad;
    if (!image) return false;
    bool known = true;
    s_functions.reset();
    const bool walked = Guarded([&] {
        // The first pass's table belongs to this image only when it walked it.
        if (DataFile_Image() != image || DataFile_ImageLength() != length || s_state.chunks.empty())
            s_state.chunks = DataFile_WalkChunks(image, length);
        DataFile_SetImage(image, length);
        for (const DataChunk& chunk : s_state.chunks) {
            g_StartupConsole->Output("Process Chunk: %s   %d\n", ChunkName(chunk.id).c_str(),
                                     int(chunk.size));
            MemoryManager::PushContext(ChunkName(chunk.id).c_str());
            // An empty chunk is skipped before its id is looked at, so it never counts as unknown.
            // An unknown one does not stop the pass: the rest are still read, and only the final
            // result turns false.
            if (chunk.size != 0 && !SecondPassChunk(image, length, chunk)) {
                known = false;
                ++s_state.unknownChunks;
            }
            MemoryManager::PopContext();
        }
        // The hooks run after the whole table has been read and before the link step; unknown
        // chunks do not hold them back.
        RunHook(LoadHook::ChunksRead);
        if (Header_ScriptObjects()) RunHook(LoadHook::ResourceNames);
        const CompiledModuleDescriptor* module = CoreBootstrap_Module();
        if (module) {
            // Compiled functions are matched to code entries by index, so the check must pass
            // before anything is bound. A mismatch is not thrown as a DataFileError, hence the
            // refusal fields are filled in by hand.
            const std::string mismatch = Link_CheckModule(*module);
            if (!mismatch.empty()) {
                s_state.refused = true;
                s_state.lastError = "the compiled module does not match the data file: " + mismatch;
                g_LogConsole->Output("%s\n", s_state.lastError.c_str());
                return false;
            }
            // If the last script or extension chunk dropped the index, it is rebuilt here, so
            // names are resolved against everything the chunks added.
            s_state.link = Link_Run(*module, Functions());
            s_state.linked = true;
        }
        return true;
    });
    // False has two causes: a refusal, shown by s_state.refused, or an unknown chunk, shown by
    // s_state.unknownChunks. In the second case the link step may still have run.
    return walked && known;
}

bool PrepareGame() {
    // A null log prints nothing. A null failure text makes the step's result irrelevant: if Rooms
    // returns false the loop goes on, whereas a false from Scripts shows its message and ends the
    // preparation.
    struct Step {
        PrepareStep step;
        const char* log;
        const char* failure;
    };
    // The rows run from top to bottom, so moving one changes the order of preparation.
    static constexpr Step kSteps[] = {
        {PrepareStep::Extensions, "Extension_Prepare() \n", "Failed to prepare extension packages."},
        {PrepareStep::Constants, "Code_Constant_Prepare() \n", "Failed to define the constants."},
        {PrepareStep::Scripts, "Script_Prepare() \n", "Failed to compile the scripts."},
        {PrepareStep::TimeLines, "TimeLine_Prepare() \n", "Failed to compile the actions in the time lines."},
        {PrepareStep::Objects, "Object_Prepare() \n", "Failed to compile the actions in the objects."},
        {PrepareStep::Rooms, "Room_Prepare() \n", nullptr},
        {PrepareStep::AudioInit, nullptr, nullptr},
        {PrepareStep::Sequences, nullptr, "Failed to prepare Sequences"},
        {PrepareStep::AudioSounds, nullptr, nullptr},
        {PrepareStep::Graphics, "InitGraphics() \n", nullptr},
    };
    // Start-up state of the run.
    const GameHeader& header = Game_Header();
    if (header.newMode && header.hasGameSpeed) GameSpeedTimer::SetFPS(header.gameSpeed);
    Run_SetPendingRoom(kRoomNone);

    for (const Step& s : kSteps) {
        if (s.log) g_StartupConsole->Output("%s", s.log);
        PrepareFunction function = s_prepare[size_t(s.step)];
        // These two steps have a built-in function that runs when no other was installed.
        if (s.step == PrepareStep::Scripts && !function) function = Script_Prepare;
        if (s.step == PrepareStep::TimeLines && !function) function = TimeLine_Prepare;
        if (function && !function() && s.failure) {
            Support_ShowMessage(s.failure);
            return false;
        }
    }
    g_StartupConsole->Output("Finished PrepareGame() \n");
    return true;
}

void FreeGameData() {
    Path_FreeAll();
    TimeLine_FreeAll();
    // Detaches the image without freeing it. Clearing the flag below lets the next
    // DataFile_ReleaseImage free the block, so pointers into it, such as the texture page list,
    // stay readable until then.
    DataFile_SetImage(nullptr, 0);
    s_ownedImageInUse = false;
    // Must come before the debug block is freed, so that no symbol is left referring to released
    // memory.
    Debug_ForgetSymbols();
    if (s_state.debugImage) MemoryManager::Free(s_state.debugImage);
    s_state.debugImage = nullptr;
    s_state.debugLength = 0;
    if (s_state.descriptor) {
        s_state.descriptor->~LinkDescriptor();
        MemoryManager::Free(s_state.descriptor);
        s_state.descriptor = nullptr;
    }
    // The module pointer led into the descriptor just freed.
    CoreBootstrap_SetModule(nullptr);
    s_state.chunks.clear();
    s_state.globalInitCode.clear();
    s_state.gameEndCode.clear();
    GameData_Info().globalInitCode = nullptr;
    GameData_Info().globalInitCount = 0;
    DataFile_ForgetKeptChunks();
    Code_Reset();
}

void DataFile_ReleaseImage() {
    // Only a block read or copied by RunnerLoadGame is owned here; a buffer passed straight to
    // LoadGameHeader or LoadGameChunks remains the caller's.
    if (!s_ownedImage || s_ownedImageInUse) return;
    MemoryManager::Free(s_ownedImage);
    s_ownedImage = nullptr;
}

void LoadDebugFile(uint8_t* image, uint64_t length) {
    // A debug file that is not a sound container is not read, without a message.
    Debug_LoadSymbols(image, length);
}

const char* DataFile_String(uint32_t i) {
    // An index past the end gives null, as does any offset that does not lead to text inside the
    // image.
    if (i >= s_state.stringCount) return nullptr;
    const DataView file = DataFile_ImageView();
    uint32_t offset = 0;
    if (!file.U32(s_state.stringListOffset + uint64_t(i) * 4, &offset)) return nullptr;
    // A string record is {u32 length, bytes, NUL}.
    const char* text = nullptr;
    // The added 4 skips the length word. The first test keeps that sum within 32 bits: an offset
    // of 0xFFFFFFFC would otherwise wrap to 0 and read the start of the file.
    return offset <= UINT32_MAX - 4 && file.Text(offset + 4, &text) ? text : nullptr;
}
