// Installs skeleton sprites into the runtime: the loaders the sprite reader
// and sprite_add call, the look-ups of sprite skeleton data and instance
// states, and the load-error report of the start.
#include "skeleton/SkeletonInstall.h"

#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/services/Instance.h"
#include "shell/services/ShellHooks.h"
#include "skeleton/SkeletonSprites.h"

#include <string>

namespace skeleton_glue {

namespace {

int s_errorCount = 0;

CSkeletonSprite* Skeleton_CreateFromRecord(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                                           uint32_t atlasLength, const SkeletonTextureBlock* pages,
                                           int count) {
    // The texts are copied: they are unscrambled in place and the file image stays as read.
    auto sprite = std::make_unique<SkeletonSprite>();
    if (sprite->LoadFromData(std::string(reinterpret_cast<const char*>(json), jsonLength),
                             std::string(reinterpret_cast<const char*>(atlas), atlasLength), pages, count))
        return sprite.release();
    ++s_errorCount;
    return nullptr;
}

CSkeletonSprite* Skeleton_CreateFromFile(const char* path) {
    auto sprite = std::make_unique<SkeletonSprite>();
    sprite->LoadFromFile(path);
    return sprite.release();
}

CSkeletonSprite* Skeleton_SpriteOf(int index) {
    if (!Sprite_Exists(index)) return nullptr;
    const CSprite* sprite = Sprite_Get(index);
    return sprite && sprite->Kind() == kSpriteSkeleton ? sprite->Skeleton() : nullptr;
}

// Made on first use; a state of another sprite's skeleton is made again.
CSkeletonInstance* Skeleton_StateOf(CInstance* instance) {
    if (instance->objectKind != kObjectKindInstance) return nullptr; // a struct has no sprite
    auto* sprite = static_cast<SkeletonSprite*>(Skeleton_SpriteOf(instance->spriteIndex));
    auto* state = static_cast<CSkeletonInstance*>(instance->skeletonState);
    if (!sprite || !sprite->IsLoaded()) return nullptr;
    if (state && state->Sprite() == sprite) return state;
    Skeleton_FreeState(state);
    state = new SkeletonInstance(sprite);
    instance->skeletonState = state;
    return state;
}

int Skeleton_ErrorCount() {
    return s_errorCount;
}

} // namespace

} // namespace skeleton_glue

void Skeleton_Install() {
    using namespace skeleton_glue;
    SkeletonRuntimeHooks hooks;
    hooks.instanceState = Skeleton_StateOf;
    hooks.spriteData = Skeleton_SpriteOf;
    hooks.create = Skeleton_CreateFromRecord;
    hooks.loadFile = Skeleton_CreateFromFile;
    SkeletonRuntime_Install(hooks);

    ShellHooks shell = Shell_Hooks();
    shell.skeletonErrorCount = Skeleton_ErrorCount;
    shell.skeletonLastError = Skeleton_LastError;
    Shell_SetHooks(shell);
}
