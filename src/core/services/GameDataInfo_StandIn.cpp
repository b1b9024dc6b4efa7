// Stand-in until the data-file loader keeps these itself.
#include "core/services/GameDataInfo.h"

GameDataInfo& GameData_Info() {
    static GameDataInfo info;
    return info;
}
