// Until the rendering, layer and physics subsystems exist: cameras are
// numbered in creation order, layer and sequence lists stay as the room
// keeps them, and a physics world only remembers its settings.

#include "world/services/RoomServices.h"

namespace {
int s_nextCamera = 0;
int s_firstSearchable = 0;
} // namespace

struct RoomPhysicsWorld {
    float pixelsToMetres;
    int updateSpeed;
    float gravityX = 0.0f;
    float gravityY = 0.0f;
};

int Camera_CreateFromView(const RoomView&) {
    return s_nextCamera++;
}

void Camera_MarkRoomCameras() {
    s_firstSearchable = s_nextCamera > 0 ? s_nextCamera - 1 : 0;
}

void Layer_BuildRoomLayers(RoomModel*, const RoomRecordList&) {}

void Sequence_AddRoomSequences(RoomModel*, const RoomRecordList&) {}

RoomPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed) {
    return new RoomPhysicsWorld{pixelsToMetres, updateSpeed};
}

void Physics_SetGravity(RoomPhysicsWorld* world, float x, float y) {
    if (!world) return;
    world->gravityX = x;
    world->gravityY = y;
}

void Physics_DestroyWorld(RoomPhysicsWorld* world) {
    delete world;
}

bool Physics_WorldSettings(const RoomPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed,
                           float* gravityX, float* gravityY) {
    if (!world) return false;
    *pixelsToMetres = world->pixelsToMetres;
    *updateSpeed = world->updateSpeed;
    *gravityX = world->gravityX;
    *gravityY = world->gravityY;
    return true;
}
