#pragma once
// The world every layer test starts from: the layer area installed, new-mode
// data, instance ids from 100001 and one plain object 0. Tear-down releases
// the layer script instance and the hooks; a test class frees its own rooms
// first.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"

#include "assets/header/GameHeader.h"
#include "world/room/RoomRegistry.h"
#include "world/services/Layers.h"
#include "world/support/WorldFixture.h"

class LayerWorldFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Layers_Install();
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Room_SetLastInstanceId(100000);
        ObjectProperties plain;
        AddObject(0, plain);
    }
    void TearDown() override {
        Game_Header().newMode = m_newMode;
        Layer_ReleaseScriptInstance();
        Layer_SetHooks(nullptr);
        WorldFixture::TearDown();
    }

private:
    bool m_newMode = false;
};
