// Until the physics subsystem exists: a physics world only remembers its
// settings.

#include "world/services/RoomServices.h"

struct RoomPhysicsWorld {
    float pixelsToMetres;
    int updateSpeed;
    float gravityX = 0.0f;
    float gravityY = 0.0f;
};

RoomPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed) {
    // Gravity is left to its member defaults, 0 and 0, until Physics_SetGravity stores another.
    return new RoomPhysicsWorld{pixelsToMetres, updateSpeed};
}

RoomPhysicsWorld* Physics_CopyWorld(const RoomPhysicsWorld* world) {
    // Copies the whole struct, gravity included, so the copy needs no Physics_SetGravity call. The
    // caller owns it separately from the source.
    return world ? new RoomPhysicsWorld(*world) : nullptr;
}

// Null even for a real room world: these worlds hold settings only and can carry no bodies.
CPhysicsWorld* Physics_BodyWorld(RoomPhysicsWorld*) {
    return nullptr;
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
    // The outputs stay unwritten for a null world.
    if (!world) return false;
    *pixelsToMetres = world->pixelsToMetres;
    *updateSpeed = world->updateSpeed;
    *gravityX = world->gravityX;
    *gravityY = world->gravityY;
    return true;
}
