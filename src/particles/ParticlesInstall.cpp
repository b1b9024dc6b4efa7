/*
 * Connects the particle engine to the rest of the runtime by handing out its functions as
 * callbacks. The step, the room changes, start-up, the data file loader, the resource counters and
 * the layer drawing then reach it through their own hooks. Initialisation resets the types,
 * systems and effects, while shutdown frees them along with the shape textures. Installation has
 * to come before those callers use their hooks.
 */
#include "particles/ParticlesInstall.h"

#include "assets/datafile/DataFileLoader.h"
#include "data/misc/MiscServices.h"
#include "layers/draw/ParticleDrawing.h"
#include "particles/ParticleBuiltins.h"
#include "particles/Particles.h"
#include "shell/services/ShellHooks.h"
#include "world/room/RoomRun.h"
#include "world/step/WorldStep.h"

namespace {

void Particles_Init() {
    Particle_Reset();
    Effect_Reset();
}

} // namespace

void Particle_Shutdown() {
    // The rooms are gone by now: systems leave no layer element behind.
    for (int id = 0; id < ParticleSystem_TableLength(); ++id)
        if (CParticleSystem* system = ParticleSystem_Get(id)) system->layerElement = -1;
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    Particle_FreeShapeTextures();
    Effect_Reset();
}

void Particles_Install() {
    // The hook table is fetched, altered in its particle field and written back, so the other
    // fields keep their values.
    StepHooks step = WorldStep_Hooks();
    step.particleUpdate = ParticleSystem_UpdateAll;
    WorldStep_SetHooks(step);

    // Systems on layers leave the room's layers at its end and join the
    // next room's at its start.
    RoomRun_AddListener(RoomRunEvent::RoomStarted, ParticleSystem_RoomStart);
    RoomRun_AddListener(RoomRunEvent::RoomEnded, ParticleSystem_RoomEnd);
    RoomRunHooks room = RoomRun_Hooks();
    room.particleRelayer = ParticleSystem_Relayer;
    RoomRun_SetHooks(room);

    ShellHooks shell = Shell_Hooks();
    shell.particleInit = Particles_Init;
    shell.particleCreateTextures = Particle_CreateShapeTextures;
    shell.particlesFreeAll = Particle_Shutdown;
    shell.registerParticles = Particle_RegisterFunctions;
    Shell_SetHooks(shell);

    DataFile_SetLoadHook(LoadHook::ChunksRead, Particle_FindShapeImages);
    Resource_SetCounter(ResourceKind::ParticleSystems, ParticleSystem_CountExisting);
    Resource_SetCounter(ResourceKind::ParticleTypes, ParticleType_CountExisting);
    Resource_SetCounter(ResourceKind::ParticleEmitters, ParticleEmitter_CountInUse);

    // Static because the layer drawing is given its address, which must outlive this call.
    static const ParticleDrawingHooks drawing = {Particle_MaxDepth, Particle_NextDepth, Particle_DrawAtDepth,
                                                 ParticleSystem_DrawElement};
    ParticleDrawing_SetHooks(&drawing);
}
