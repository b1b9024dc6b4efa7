// Hostile saved-game instance records: the input is the record's bytes,
// read into a fresh instance of a known object, which is then released.
#include "assets/image/Bitmap32.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceStream.h"
#include "world/support/ByteStreamReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InstanceModel_Install();
        auto* object = new CObject(5, "obj_saved", -1);
        object->spriteIndex = 1;
        Object_Add(object);
        Sprite_Init();
        Sprite_CreateEmpty();
        const std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
        Sprite_Get(Sprite_CreateEmpty())
            ->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), 16, 16), false, true, false, false, 0, 0,
                               true);
        return true;
    }();
    (void)ready;
    auto* instance = new CInstance(5);
    ByteStreamReader reader(data, size);
    Instance_ReadFromStream(instance, reader, true);
    delete instance;
    return 0;
}
