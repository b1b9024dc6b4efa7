#include "core/services/GameDataInfo.h"

GameDataInfo& GameData_Info() {
    // Built with its defaults on the first call, then shared by reference.
    static GameDataInfo info;
    return info;
}
