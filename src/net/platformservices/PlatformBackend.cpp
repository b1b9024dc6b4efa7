/*
 * Answers questions about the machine and the desktop session from environment variables, network
 * interfaces, the window system and the renderer, and starts outside programs, while the store and
 * cloud calls are empty. One shared state holds the URL launcher, the DPI query and the
 * achievement flag; a null hook means the built-in way is used. Language queries split the locale
 * name, look its code up as an identifier and turn that back into a table code. The device id is a
 * keyed hash that also goes into the video adapter map. Platform_Init clears the achievement flag,
 * which keeps the achievement queue from being processed.
 */
#include "net/platformservices/PlatformBackend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

#include "assets/header/GameHeader.h"
#include "core/base/Sha1.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/MachineId.h"
#include "platform/Environment.h"
#include "platform/WindowSystem.h"
#include "shell/WindowGeometry.h"
#include "shell/services/RenderControls.h"

// POSIX leaves this declaration to the program. It is passed on below so that the started program
// inherits the game's environment, such as its display settings.
extern char** environ;

namespace {

struct PlatformBackendState {
    PlatformUrlLauncher launcher = nullptr;
    PlatformDpiQuery dpi = nullptr;
    bool achievementsAvailable = false;
};

PlatformBackendState& PlatformBackend_State() {
    static PlatformBackendState state;
    return state;
}

// Several rows may share an id or a code; the lookups take the first match, so the order of rows
// matters. "hsb" has the id 0x2E, which leads back to "dsb".
struct PlatformLanguageRow {
    int id;
    const char* code;
};

// Searched from the first row; "hsb" and the second "ca" are never answered.
const PlatformLanguageRow kPlatformLanguages[] = {
    {0x36, "af"},  {0x1C, "sq"},  {0x84, "gsw"}, {0x5E, "am"},  {0x01, "ar"},  {0x2B, "hy"},  {0x4D, "as"},
    {0x2C, "az"},  {0x6D, "ba"},  {0x2D, "eu"},  {0x23, "be"},  {0x45, "bn"},  {0x7E, "br"},  {0x02, "bg"},
    {0x92, "ku"},  {0x5C, "chr"}, {0x03, "ca"},  {0x04, "zh"},  {0x83, "co"},  {0x1A, "hr"},  {0x05, "cs"},
    {0x06, "da"},  {0x8C, "prs"}, {0x65, "dv"},  {0x13, "nl"},  {0x09, "en"},  {0x25, "et"},  {0x38, "fo"},
    {0x64, "fil"}, {0x0B, "fi"},  {0x0C, "fr"},  {0x62, "fy"},  {0x56, "gl"},  {0x37, "ka"},  {0x07, "de"},
    {0x08, "el"},  {0x6F, "kl"},  {0x47, "gu"},  {0x68, "ha"},  {0x75, "haw"}, {0x0D, "he"},  {0x39, "hi"},
    {0x0E, "hu"},  {0x0F, "is"},  {0x70, "ig"},  {0x21, "id"},  {0x5D, "iu"},  {0x3C, "ga"},  {0x34, "xh"},
    {0x35, "zu"},  {0x10, "it"},  {0x11, "ja"},  {0x4B, "kn"},  {0x3F, "kk"},  {0x53, "kh"},  {0x86, "qut"},
    {0x87, "rw"},  {0x57, "kok"}, {0x12, "ko"},  {0x40, "ky"},  {0x54, "lo"},  {0x26, "lv"},  {0x27, "lt"},
    {0x2E, "dsb"}, {0x6E, "lb"},  {0x2F, "mk"},  {0x3E, "ms"},  {0x4C, "ml"},  {0x3A, "mt"},  {0x81, "mi"},
    {0x7A, "arn"}, {0x4E, "mr"},  {0x7C, "moh"}, {0x50, "mn"},  {0x61, "ne"},  {0x14, "no"},  {0x82, "oc"},
    {0x48, "or"},  {0x63, "ps"},  {0x15, "pl"},  {0x16, "pt"},  {0x67, "ff"},  {0x46, "pa"},  {0x6B, "quz"},
    {0x18, "ro"},  {0x17, "rm"},  {0x19, "ru"},  {0x85, "sah"}, {0x3B, "smn"}, {0x4F, "sa"},  {0x6C, "nso"},
    {0x32, "tn"},  {0x5B, "si"},  {0x1B, "sk"},  {0x24, "sl"},  {0x0A, "es"},  {0x41, "sw"},  {0x1D, "sv"},
    {0x5A, "syr"}, {0x28, "tg"},  {0x5F, "tzm"}, {0x49, "ta"},  {0x44, "tt"},  {0x4A, "te"},  {0x1E, "th"},
    {0x51, "bo"},  {0x73, "ti"},  {0x1F, "tr"},  {0x42, "tk"},  {0x22, "uk"},  {0x2E, "hsb"}, {0x20, "ur"},
    {0x80, "ug"},  {0x43, "uz"},  {0x03, "ca"},  {0x2A, "vi"},  {0x52, "cy"},  {0x88, "wo"},  {0x78, "ii"},
    {0x6A, "yo"},
};
// Catches a row lost or added by accident when the table is edited.
static_assert(sizeof kPlatformLanguages / sizeof kPlatformLanguages[0] == 120);

// Locale codes that name a language of the table by another code: one
// primary identifier covers several languages (Norwegian Bokmal and Nynorsk;
// Croatian, Serbian and Bosnian; the Sami languages), or the locale uses the
// ISO code where the table has another (Khmer, Tagalog, Central Kurdish,
// Quechua) or an old code (Hebrew, Indonesian, Moldavian).
const PlatformLanguageRow kPlatformLanguageAliases[] = {
    {0x14, "nb"},  {0x14, "nn"},  {0x1A, "sr"},  {0x1A, "bs"}, {0x1A, "sh"}, {0x3B, "se"},
    {0x3B, "sma"}, {0x3B, "smj"}, {0x3B, "sms"}, {0x53, "km"}, {0x64, "tl"}, {0x92, "ckb"},
    {0x6B, "qu"},  {0x04, "cmn"}, {0x0D, "iw"},  {0x21, "in"}, {0x18, "mo"},
};

// The language and territory parts of a locale name such as "cs_CZ.UTF-8@euro".
void PlatformBackend_SplitLocale(const std::string& locale, std::string* language, std::string* territory) {
    // For "cs_CZ.UTF-8@euro" the cut is at the dot, which leaves "cs_CZ" and then "cs" and "CZ".
    // When neither mark is found, end is npos and substr keeps the whole name, so "C" gives the
    // language "C" and no territory.
    const size_t end = locale.find_first_of(".@");
    const std::string head = locale.substr(0, end);
    const size_t underscore = head.find('_');
    *language = head.substr(0, underscore);
    *territory = underscore == std::string::npos ? std::string() : head.substr(underscore + 1);
}

} // namespace

void Platform_Init() {
    Achievement_SetAvailable(false);
}

void Platform_Process() {}
void Platform_Shutdown() {}
void Platform_InitConstants() {}

void PlatformUrl_SetLauncher(PlatformUrlLauncher launcher) {
    PlatformBackend_State().launcher = launcher;
}

PlatformUrlLauncher PlatformUrl_Launcher() {
    return PlatformBackend_State().launcher;
}

// True means that the process was started, not that it succeeded in opening anything. An empty
// argv is refused because args[0] would be the null terminator.
bool PlatformUrl_SpawnLauncher(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    // These pointers borrow the strings in argv, which must stay unchanged until the spawn
    // returns. The cast only suits the C signature; posix_spawnp does not modify the arguments.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than -1, so anything but 0 is a failure.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // An opener may stay until the browser closes: the game does not wait
    // for it; a thread of its own collects its exit.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, so it is repeated; giving up then would leave the ended
        // child as a zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// An installed launcher replaces the spawn completely: when it answers false, no second attempt is
// made with posix_spawnp.
bool PlatformUrl_Launch(const std::vector<std::string>& argv) {
    PlatformUrlLauncher launcher = PlatformBackend_State().launcher;
    return launcher ? launcher(argv) : PlatformUrl_SpawnLauncher(argv);
}

double Platform_GetOSType() {
    return 6.0; // os_linux
}

double Platform_GetDeviceType() {
    return -1.0;
}

void Platform_SetDpiQuery(PlatformDpiQuery query) {
    PlatformBackend_State().dpi = query;
}

double Platform_GetDpiX() {
    // Null selects the window system's value. The flag passed on is false for the horizontal axis
    // and true for the vertical one.
    PlatformDpiQuery q = PlatformBackend_State().dpi;
    return q ? q(false) : platform::WindowSystem_Get().Dpi(false);
}

double Platform_GetDpiY() {
    PlatformDpiQuery q = PlatformBackend_State().dpi;
    return q ? q(true) : platform::WindowSystem_Get().Dpi(true);
}

// Looks only at local interfaces, so true does not prove that the internet can be reached. The
// argument is ignored.
bool Platform_IsNetworkConnected(bool) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a && !connected; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const int family = a->ifa_addr->sa_family;
        // Linux also lists link-layer entries, which do not count: an interface needs an IPv4 or
        // IPv6 address.
        connected = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}

// The first variable that is set and not empty wins: an empty LC_ALL with LANG=cs_CZ.UTF-8 gives
// the LANG value.
std::string Platform_LocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return std::string();
}

// The main table is searched before the aliases, so an alias cannot override it. Codes must match
// exactly, including case.
int PlatformLanguage_IdOfCode(const char* code) {
    if (!code) return -1;
    for (const PlatformLanguageRow& row : kPlatformLanguages)
        if (std::strcmp(row.code, code) == 0) return row.id;
    for (const PlatformLanguageRow& row : kPlatformLanguageAliases)
        if (std::strcmp(row.code, code) == 0) return row.id;
    return -1;
}

// Aliases are not searched, so only main table codes come back: "nb" has the id 0x14, which
// answers "no". The id -1 matches no row and gives null.
const char* PlatformLanguage_CodeOfId(int id) {
    for (const PlatformLanguageRow& row : kPlatformLanguages)
        if (row.id == id) return row.code;
    return nullptr;
}

// Going from code to id and back normalises aliases: "iw_IL" answers "he". A locale of "C" or none
// at all gives "--". The pointer refers to static text, never to the local strings, so it stays
// valid.
const char* Platform_GetLanguage() {
    std::string language, territory;
    PlatformBackend_SplitLocale(Platform_LocaleName(), &language, &territory);
    const char* code = PlatformLanguage_CodeOfId(PlatformLanguage_IdOfCode(language.c_str()));
    return code ? code : "--";
}

std::string Platform_GetRegion() {
    std::string language, territory;
    PlatformBackend_SplitLocale(Platform_LocaleName(), &language, &territory);
    return territory;
}

std::string Platform_GetDeviceId() {
    char* raw = Platform_GetMachineId();
    std::string id = raw ? raw : "NOT SUPPORTED";
    // The id was copied into a string above, so the C buffer can go; freeing null is harmless.
    std::free(raw);
    if (id == "NOT SUPPORTED") return id;
    // Keyed by the game so two games see unrelated ids and the raw id stays private.
    const std::string keyed = id + "\n" + Game_Header().projectName;
    // The hash covers the machine id, a newline and the project name, so changing any of these,
    // the separator included, changes the answer on every machine.
    Sha1Context sha;
    Sha1_Init(&sha);
    Sha1_Update(&sha, keyed.data(), keyed.size());
    Sha1_Final(&sha);
    char text[41];
    // Five words of eight hex digits make 40 characters plus the terminator. Each round's
    // terminator is overwritten by the next round's first digit, and the last one lands in
    // text[40].
    for (int i = 0; i < 5; ++i) std::snprintf(text + i * 8, 9, "%08x", sha.intermediateHash[i]);
    return text;
}

namespace {
bool s_platformAllowedOrientations[4] = {true, true, true, true};
} // namespace

int Platform_GetOrientation() {
    return 0;
}

void Platform_SetOrientation(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped) {
    s_platformAllowedOrientations[0] = landscape;
    s_platformAllowedOrientations[1] = portrait;
    s_platformAllowedOrientations[2] = landscapeFlipped;
    s_platformAllowedOrientations[3] = portraitFlipped;
}

// Points at the live flags, so a later Platform_SetOrientation shows through a pointer obtained
// earlier.
const bool* Platform_AllowedOrientations() {
    return s_platformAllowedOrientations;
}

int Platform_GetVideoAdapterInfo() {
    // Held until the return, so the map is created and filled under one lock.
    DsLockScope lock;
    const int id = DS_CreateMapFromPairs(0, nullptr);
    CDS_Map* map = DS_FindMap(id);
    if (!map) return id;
    // The GL driver names its renderer, vendor and version but no numeric
    // identifiers: those read 0, and the device pointers are null.
    std::string vendor, renderer, version;
    // The hook may be unset; the three strings then stay empty and the keys are still added.
    if (const RenderControls& c = Render_Controls(); c.deviceNames) c.deviceNames(&vendor, &renderer, &version);
    map->AddRealOrString("video_adapter_description", 0.0, renderer.c_str());
    map->AddRealOrString("video_adapter_vendor", 0.0, vendor.c_str());
    map->AddRealOrString("video_adapter_version", 0.0, version.c_str());
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        map->AddRealOrString(key, 0.0, nullptr);
    // These keys need a null of kind Pointer, which AddRealOrString does not offer, so the value
    // is built by hand. The key string made here is released after each Add.
    for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"}) {
        RValue k, v;
        RValue_MakeString(&k, key);
        v.ptr = nullptr;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Pointer);
        map->Add(&k, &v);
        k.Free();
    }
    std::string udid = Platform_GetDeviceId();
    // Has no effect on the ids made above, which are 40 hex digits or "NOT SUPPORTED".
    if (udid.size() > 2047) udid.resize(2047);
    map->AddRealOrString("udid", 0.0, udid.c_str());
    map->AddRealOrString("is64bit", 1.0, nullptr);
    return id;
}

const char* Platform_GetUserPrefix() {
    return "player";
}

bool Window_HasFocus() {
    platform::WindowSystem& windows = platform::WindowSystem_Get();
    // The window is tested first, so the focus is not asked for when none is open.
    return windows.IsOpen() && windows.HasFocus();
}

// Achievement_ProcessQueue and the posting built-ins' argument check both depend on this flag.
void Achievement_SetAvailable(bool available) {
    PlatformBackend_State().achievementsAvailable = available;
}

bool Achievement_Available() {
    return PlatformBackend_State().achievementsAvailable;
}

// Takes the integer values of type 1; the float version below serves types 2 and 3.
bool Platform_AchievementCachePostValue(unsigned, const char*, int) {
    return false;
}

bool Platform_AchievementCachePost(unsigned, const char*, float) {
    return false;
}

// The callback is never called here, so a save leads to no ds_map from CloudFuncAsync.
void Platform_CloudSave(const char*, const char*, HttpProcessCallback) {}

void Platform_CloudSynchronise(HttpProcessCallback) {}
