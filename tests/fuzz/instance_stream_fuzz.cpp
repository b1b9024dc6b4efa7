// Hostile saved-game instance records: the input is the record's bytes,
// read into a fresh instance of a known object, which is then released.
#include "core/services/Instance.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceStream.h"
#include "world/services/CollisionSprites.h"
#include "world/support/ByteStreamReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InstanceModel_Install();
        auto* object = new CObject(5, "obj_saved", -1);
        object->spriteIndex = 1;
        Object_Add(object);
        CollisionSpriteInfo sprite;
        sprite.frameCount = 1;
        sprite.bboxRight = sprite.bboxBottom = 15;
        CollisionSprite_Set(1, sprite);
        return true;
    }();
    (void)ready;
    auto* instance = new CInstance(5);
    ByteStreamReader reader(data, size);
    Instance_ReadFromStream(instance, reader, true);
    delete instance;
    return 0;
}
