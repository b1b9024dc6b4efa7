// Names of the asset kinds whose registries exist so far; every other kind
// has no name yet, so tag queries skip it.
#include "assets/services/AssetNames.h"

#include "assets/background/Background.h"
#include "assets/path/Path.h"
#include "assets/timeline/TimeLine.h"
#include "core/services/EventContext.h"

const char* Asset_GetName(int index, int type) {
    switch (type) {
    case 4:
        return Background_Exists(index) ? Background_GetName(index) : nullptr;
    case 5:
        return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case 8:
        return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
    default:
        return nullptr;
    }
}
