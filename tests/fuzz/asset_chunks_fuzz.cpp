// The PATH, TMLN, LANG and TAGS readers on hostile bodies. The first byte
// picks the reader; the rest is the file from the first chunk's body on
// (behind a 16-byte container and chunk header), and the whole of it is the
// chunk body, so offsets in seeds built as real files keep their meaning.
// Any input must be read or refused, never read outside its block.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/lang/Language.h"
#include "assets/path/Path.h"
#include "assets/tags/TagManager.h"
#include "assets/timeline/TimeLine.h"
#include "core/base/Console.h"
#include "core/services/GameDataInfo.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DummyConsole g_quiet;

void SetUpOnce() {
    g_LogConsole = &g_quiet;
    g_DebugConsole = &g_quiet;
    // Moments make no code objects: there is no game to bind them to.
    GameData_Info().compiledMode = false;
    GameData_Info().hasCodeEntries = false;
}

constexpr size_t kHeader = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpOnce(), true);
    (void)ready;
    if (size < 1 || size - 1 > UINT32_MAX - kHeader) return 0;
    std::vector<uint8_t> image(kHeader + size - 1);
    std::memcpy(image.data(), "FORM", 4);
    if (size > 1) std::memcpy(image.data() + kHeader, data + 1, size - 1);
    DataFile_SetImage(image.data(), image.size());
    const uint8_t* body = image.data() + kHeader;
    const uint32_t length = uint32_t(size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            Path_Load(body, length, image.data());
            for (int i = 0; i < Path_Count(); ++i)
                if (CPath* path = Path_Get(i)) {
                    path->GetPosition(0.37);
                    path->SetKind(path->GetKind() == kPathSmooth ? kPathStraight : kPathSmooth);
                }
            break;
        case 1:
            TimeLine_Load(body, length, image.data());
            for (int i = 0; i < TimeLine_Count(); ++i)
                if (CTimeLine* line = TimeLine_Get(i)) {
                    line->FindMomentAtOrAfter(3.5);
                    line->AddMomentScript(7, 1);
                }
            break;
        case 2:
            Language_Load(body, length, image.data());
            for (int e = 0; e < Language_EntryCount(); ++e)
                Language_Text(Language_Count() - 1, e);
            break;
        default: {
            Tags_Load(body, length, image.data());
            const char* probe[] = {"a", "enemy"};
            Tags().GetAssetIdsWithTags(probe, -1, 2);
            break;
        }
        }
    } catch (const DataFileError&) {
        // Refused: the reader left its registry as it was.
    }
    Path_FreeAll();
    TimeLine_FreeAll();
    Language_Reset();
    Tags_Reset();
    DataFile_SetImage(nullptr, 0);
    return 0;
}
