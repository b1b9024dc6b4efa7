// Particle types, systems and emitters: the two tables, creation, clearing
// and destruction, the settings, and the systems' layer elements.
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/value/NumberConversion.h"
#include "layers/LayerStore.h"
#include "particles/Particles.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The index is the id. Destroying a type leaves a null slot, so the other ids keep their meaning
// until that slot is reused.
std::vector<std::unique_ptr<CParticleType>> s_particleTypes;
// Same scheme as the types. Each system is allocated on its own, so a pointer to one survives
// growth of the table but not the system's destruction.
std::vector<std::unique_ptr<CParticleSystem>> s_systems;
// Total over all systems. Whatever changes an emitter's inUse flag has to adjust it as well.
int s_emittersInUse = 0;
// Per system id: the layer its element was on when the room ended.
std::vector<std::string> s_savedLayerNames;
// Runs parallel to the names; false means the system is placed by its depth when the next room
// starts.
std::vector<bool> s_hasSavedLayerName;

// Returns a slot that is still null; the caller must fill it before asking again, or it gets the
// same id twice. With slots 0 and 2 taken and 1 empty it returns 1; with no gap it appends one.
template <typename T> int TakeLowestFreeSlot(std::vector<std::unique_ptr<T>>& table) {
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) return int(i);
    table.emplace_back();
    return int(table.size() - 1);
}

// --- Layer elements --------------------------------------------------------------------

std::unique_ptr<CLayerElement> NewParticleElement(int system) {
    std::unique_ptr<CLayerElement> element = Layer_NewElement(kElementParticle);
    element->particleSystem = system;
    return element;
}

// A depth kept as the game gave it (no number, or past the int range)
// becomes a layer's depth as the hardware truncates it.
int LayerDepthOf(float depth) {
    return Double_ToInt32Truncated(depth);
}

// -1 stands for no element here and in layerElement, and is the result when there is no room.
int AddElementAtDepth(RoomModel* room, int system, float depth) {
    if (!room) return -1;
    return Layer_AddElementAtDepth(room, LayerDepthOf(depth), NewParticleElement(system), true, true);
}

int AddElementToLayer(RoomModel* room, CLayer* layer, int system) {
    if (!room || !layer) return -1;
    return Layer_AddElement(room, layer, NewParticleElement(system), true);
}

// The id is forgotten even when there is no current room, so a second call does nothing.
void RemoveElement(CParticleSystem& system) {
    if (system.layerElement >= 0)
        if (RoomModel* room = Room_Current()) Layer_RemoveElement(room, system.layerElement, true, false);
    system.layerElement = -1;
}

// Looks only in the current room. Null covers no room, no element and an element not found there.
CLayer* ElementLayer(const CParticleSystem& system) {
    RoomModel* room = Room_Current();
    if (!room || system.layerElement < 0) return nullptr;
    CLayer* layer = nullptr;
    return Layer_FindElement(room, system.layerElement, &layer) ? layer : nullptr;
}

// The count is lowered before the vector goes, since the flags go with it. Swapping with an empty
// vector also releases the memory, which clear() need not do.
void FreeEmitters(CParticleSystem& system) {
    for (const CParticleEmitter& e : system.emitters)
        if (e.inUse) --s_emittersInUse;
    std::vector<CParticleEmitter>().swap(system.emitters);
}

// Returns any slot, in use or not. The pointer goes into a vector, so creating another emitter in
// the same system may invalidate it.
CParticleEmitter* Emitter(int system, int index) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s || index < 0 || size_t(index) >= s->emitters.size()) return nullptr;
    return &s->emitters[size_t(index)];
}

CParticleEmitter* EmitterInUse(int system, int index) {
    CParticleEmitter* e = Emitter(system, index);
    return e && e->inUse ? e : nullptr;
}

} // namespace

bool Particle_LayerMode() {
    return Game_Header().newMode;
}

// --- Types -----------------------------------------------------------------------------

CParticleType* ParticleType_Get(int id) {
    // Null for negative ids, ids past the table and destroyed types, which is the only check the
    // setters below rely on.
    return id >= 0 && size_t(id) < s_particleTypes.size() ? s_particleTypes[size_t(id)].get() : nullptr;
}

int ParticleType_Create() {
    const int id = TakeLowestFreeSlot(s_particleTypes);
    s_particleTypes[size_t(id)] = std::make_unique<CParticleType>();
    return id;
}

// Puts everything back to the defaults except the blend flag and the last three colour values.
// After ParticleType_ColourRGB, for example, gmax, bmin and bmax stay in the array while the mode
// returns to its default.
void ParticleType_Reset(int id) {
    CParticleType* t = ParticleType_Get(id);
    if (!t) return;
    CParticleType fresh;
    fresh.additive = t->additive;
    for (int i = 3; i < 6; ++i)
        fresh.colour[i] = t->colour[i];
    *t = fresh;
}

void ParticleType_Destroy(int id) {
    if (!ParticleType_Get(id)) return;
    s_particleTypes[size_t(id)].reset();
}

bool ParticleType_Exists(int id) {
    return ParticleType_Get(id) != nullptr;
}

// Drops the slots too, so ids start from 0 again.
void ParticleType_DestroyAll() {
    std::vector<std::unique_ptr<CParticleType>>().swap(s_particleTypes);
}

int ParticleType_CountExisting() {
    int n = 0;
    for (const auto& t : s_particleTypes)
        n += t ? 1 : 0;
    return n;
}

// Declares t in the calling function and returns from it when the id is not a type, so it only
// fits functions returning void.
#define PARTICLE_TYPE_SET(id)                                                                                \
    CParticleType* t = ParticleType_Get(id);                                                                 \
    if (!t) return

// Clearing the sprite is what makes the shape visible, because drawing prefers an existing sprite.
void ParticleType_Shape(int id, int shape) {
    PARTICLE_TYPE_SET(id);
    t->shape = shape;
    t->sprite = -1;
}

// The shape is left alone and serves as the fallback if the sprite doesn't exist when drawn.
void ParticleType_Sprite(int id, int sprite, bool animate, bool stretch, bool randomStart) {
    PARTICLE_TYPE_SET(id);
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomStart = randomStart;
}

// Like the other range setters, stores the values as given, without ordering min and max.
void ParticleType_Size(int id, float min, float max, float increment, float wiggle) {
    PARTICLE_TYPE_SET(id);
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrement = increment, t->sizeWiggle = wiggle;
}

void ParticleType_Scale(int id, float xscale, float yscale) {
    PARTICLE_TYPE_SET(id);
    t->xscale = xscale, t->yscale = yscale;
}

void ParticleType_Life(int id, int min, int max) {
    PARTICLE_TYPE_SET(id);
    t->lifeMin = min, t->lifeMax = max;
}

void ParticleType_Step(int id, int number, int type) {
    PARTICLE_TYPE_SET(id);
    t->stepNumber = number, t->stepType = type;
}

void ParticleType_Death(int id, int number, int type) {
    PARTICLE_TYPE_SET(id);
    t->deathNumber = number, t->deathType = type;
}

void ParticleType_Speed(int id, float min, float max, float increment, float wiggle) {
    PARTICLE_TYPE_SET(id);
    t->speedMin = min, t->speedMax = max, t->speedIncrement = increment, t->speedWiggle = wiggle;
}

void ParticleType_Direction(int id, float min, float max, float increment, float wiggle) {
    PARTICLE_TYPE_SET(id);
    t->directionMin = min, t->directionMax = max, t->directionIncrement = increment,
    t->directionWiggle = wiggle;
}

void ParticleType_Orientation(int id, float min, float max, float increment, float wiggle, bool relative) {
    PARTICLE_TYPE_SET(id);
    t->angleMin = min, t->angleMax = max, t->angleIncrement = increment, t->angleWiggle = wiggle;
    t->angleRelative = relative;
}

void ParticleType_Gravity(int id, float amount, float direction) {
    PARTICLE_TYPE_SET(id);
    t->gravityAmount = amount, t->gravityDirection = direction;
}

namespace {

// Writes only as many entries as the list holds; the rest keep older values, so the mode decides
// which ones count. The list must not exceed the six entries the type is known to have.
void SetColours(int id, int mode, std::initializer_list<int> values) {
    PARTICLE_TYPE_SET(id);
    t->colourMode = mode;
    int i = 0;
    for (int v : values)
        t->colour[i++] = v;
}

} // namespace

void ParticleType_Colour1(int id, int colour) {
    SetColours(id, kColourOne, {colour});
}

void ParticleType_Colour2(int id, int colour1, int colour2) {
    SetColours(id, kColourTwo, {colour1, colour2});
}

void ParticleType_Colour3(int id, int colour1, int colour2, int colour3) {
    SetColours(id, kColourThree, {colour1, colour2, colour3});
}

void ParticleType_ColourRGB(int id, int rmin, int rmax, int gmin, int gmax, int bmin, int bmax) {
    SetColours(id, kColourRGB, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_ColourHSV(int id, int hmin, int hmax, int smin, int smax, int vmin, int vmax) {
    SetColours(id, kColourHSV, {hmin, hmax, smin, smax, vmin, vmax});
}

void ParticleType_ColourMix(int id, int colour1, int colour2) {
    SetColours(id, kColourMix, {colour1, colour2});
}

void ParticleType_Alpha1(int id, float alpha) {
    ParticleType_Alpha3(id, alpha, alpha, alpha);
}

// The middle value is the average, so 1 and 0.5 give 1, 0.75, 0.5, a straight fade.
void ParticleType_Alpha2(int id, float alpha1, float alpha2) {
    ParticleType_Alpha3(id, alpha1, (alpha1 + alpha2) / 2.0f, alpha2);
}

void ParticleType_Alpha3(int id, float alpha1, float alpha2, float alpha3) {
    PARTICLE_TYPE_SET(id);
    t->alpha1 = alpha1, t->alpha2 = alpha2, t->alpha3 = alpha3;
}

void ParticleType_Blend(int id, bool additive) {
    PARTICLE_TYPE_SET(id);
    t->additive = additive;
}

#undef PARTICLE_TYPE_SET

// --- Systems ---------------------------------------------------------------------------

CParticleSystem* ParticleSystem_Get(int id) {
    return id >= 0 && size_t(id) < s_systems.size() ? s_systems[size_t(id)].get() : nullptr;
}

// Includes empty slots, so a loop up to it has to test each id for null.
int ParticleSystem_TableLength() {
    return int(s_systems.size());
}

// Without layers both arguments are ignored. With them, -1 as layer places the system at depth 0,
// while any other id must exist in the target room or nothing is created and -1 is returned.
int ParticleSystem_Create(int layerId, bool persistent) {
    const bool layers = Particle_LayerMode();
    RoomModel* current = Room_Current();
    CLayer* given = nullptr;
    bool toCurrent = false;
    if (layers && layerId != -1) {
        RoomModel* target = Layer_GetTargetRoom();
        given = target ? Layer_GetById(target, layerId) : nullptr;
        if (!given) return -1;
        // Only a layer of the current room can take the element directly. For another target room
        // the layer is merely checked, and the element goes to depth 0 of the current room.
        toCurrent = target == current;
    }
    // The element carries the id, so the slot is chosen before the system itself exists.
    const int id = TakeLowestFreeSlot(s_systems);
    int element = -1;
    if (layers) {
        element = toCurrent ? AddElementToLayer(current, given, id) : AddElementAtDepth(current, id, 0.0f);
        if (toCurrent && element < 0) {
            // Undoes the slot choice: an empty slot at the end of the table is dropped, one
            // further down stays empty for reuse.
            if (!s_systems[size_t(id)] && size_t(id) + 1 == s_systems.size()) s_systems.pop_back();
            return -1;
        }
    }
    s_systems[size_t(id)] = std::make_unique<CParticleSystem>();
    CParticleSystem& system = *s_systems[size_t(id)];
    if (layers) {
        system.layerElement = element;
        system.destroyAtRoomEnd = !persistent;
        // The depth is read back from the layer the element really landed on, so the two agree
        // from the start.
        if (layerId != -1)
            if (CLayer* layer = ElementLayer(system)) system.depth = float(layer->depth);
    }
    return id;
}

// Clearing with resetLayer false frees particles and emitters and drops any queued depth change
// without creating a new element. The element has to go before the system, which holds its id.
void ParticleSystem_Destroy(int id) {
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system) return;
    ParticleSystem_Clear(id, false);
    if (Particle_LayerMode()) RemoveElement(*system);
    system->destroyAtRoomEnd = false;
    s_systems[size_t(id)].reset();
}

// Destroying only empties slots, so the table length holds still during the loop and the swap
// afterwards lets ids start from 0.
void ParticleSystem_DestroyAll() {
    for (size_t i = 0; i < s_systems.size(); ++i)
        ParticleSystem_Destroy(int(i));
    std::vector<std::unique_ptr<CParticleSystem>>().swap(s_systems);
}

bool ParticleSystem_Exists(int id) {
    return ParticleSystem_Get(id) != nullptr;
}

int ParticleSystem_CountExisting() {
    int n = 0;
    for (const auto& s : s_systems)
        n += s ? 1 : 0;
    return n;
}

// Returns particles, emitters, order, depth, position and the automatic flags to their starting
// state. Whether the system ends with the room is kept. With resetLayer and layers on, it also
// moves back to depth 0.
void ParticleSystem_Clear(int id, bool resetLayer) {
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system) return;
    std::vector<CParticle>().swap(system->particles);
    FreeEmitters(*system);
    system->oldestFirst = true;
    system->depth = 0;
    system->x = system->y = 0;
    system->autoUpdate = system->autoDraw = true;
    // The depth was just set to 0, so a change still queued for this id must not be applied later.
    Run_DropPendingParticleDepth(id);
    if (!resetLayer || !Particle_LayerMode()) return;
    // A system already on a layer of depth 0 stays there, even if that layer was chosen by id.
    if (const CLayer* layer = ElementLayer(*system); layer && layer->depth == 0) return;
    RemoveElement(*system);
    system->layerElement = AddElementAtDepth(Room_Current(), id, 0.0f);
}

// Emitters, position and all other settings survive, unlike with ParticleSystem_Clear.
void ParticleSystem_ClearParticles(int id) {
    if (CParticleSystem* system = ParticleSystem_Get(id)) std::vector<CParticle>().swap(system->particles);
}

int64_t ParticleSystem_Count(int id) {
    const CParticleSystem* system = ParticleSystem_Get(id);
    return system ? int64_t(system->particles.size()) : 0;
}

void ParticleSystem_SetDrawOrder(int id, bool oldestFirst) {
    if (CParticleSystem* system = ParticleSystem_Get(id)) system->oldestFirst = oldestFirst;
}

// Drawing adds this offset to every particle: one at (10, 5) in a system at (100, 0) appears at
// (110, 5). The stored particles don't change.
void ParticleSystem_SetPosition(int id, float x, float y) {
    if (CParticleSystem* system = ParticleSystem_Get(id)) system->x = x, system->y = y;
}

void ParticleSystem_SetAutoUpdate(int id, bool on) {
    if (CParticleSystem* system = ParticleSystem_Get(id)) system->autoUpdate = on;
}

void ParticleSystem_SetAutoDraw(int id, bool on) {
    if (CParticleSystem* system = ParticleSystem_Get(id)) system->autoDraw = on;
}

// Stores the depth and queues the id; the layer element stays where it is until
// ParticleSystem_Relayer moves it.
void ParticleSystem_SetDepth(int id, float depth) {
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system) return;
    system->depth = depth;
    Run_AddPendingParticleDepth(id);
}

// Replaces the element with one at the stored depth. If none can be added, layerElement is -1
// again.
void ParticleSystem_Relayer(int id) {
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system || !Particle_LayerMode()) return;
    RemoveElement(*system);
    system->layerElement = AddElementAtDepth(Room_Current(), id, system->depth);
}

void ParticleSystem_SetLayer(int id, int layerId) {
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system || !Particle_LayerMode()) return;
    // A depth change queued earlier would otherwise move the system off the layer chosen here.
    Run_DropPendingParticleDepth(id);
    RemoveElement(*system);
    RoomModel* current = Room_Current();
    RoomModel* target = Layer_GetTargetRoom();
    if (!target || target != current) return;
    if (CLayer* layer = Layer_GetById(current, layerId)) {
        system->layerElement = AddElementToLayer(current, layer, id);
        // Keeps the stored depth in step with the layer, since Relayer and the room start place by
        // that depth.
        if (system->layerElement >= 0) system->depth = float(layer->depth);
    }
    // Reached with no element when the layer id is unknown or adding failed; the system then goes
    // where its own depth puts it.
    if (system->layerElement < 0) system->layerElement = AddElementAtDepth(current, id, system->depth);
}

int ParticleSystem_GetLayer(int id) {
    const CParticleSystem* system = ParticleSystem_Get(id);
    const CLayer* layer = system ? ElementLayer(*system) : nullptr;
    return layer ? layer->id : -1;
}

// Has to run while the ending room is still current, because both finding the layer and removing
// the element go through Room_Current. Systems without an element are passed over and keep no
// name.
void ParticleSystem_RoomEnd() {
    if (!Particle_LayerMode()) return;
    s_savedLayerNames.assign(s_systems.size(), std::string());
    s_hasSavedLayerName.assign(s_systems.size(), false);
    for (size_t i = 0; i < s_systems.size(); ++i) {
        CParticleSystem* system = s_systems[i].get();
        if (!system || system->layerElement < 0) continue;
        const CLayer* layer = ElementLayer(*system);
        // Only a named layer that is not dynamic can be looked up again in the next room;
        // otherwise the depth has to do.
        const bool keepName = layer && !layer->dynamic && !layer->name.empty();
        // Copied before the element is removed, so nothing after that reads the layer.
        const std::string name = keepName ? layer->name : std::string();
        RemoveElement(*system);
        if (system->destroyAtRoomEnd) {
            ParticleSystem_Destroy(int(i));
            continue;
        }
        s_savedLayerNames[i] = name;
        s_hasSavedLayerName[i] = keepName;
    }
}

// Gives an element to each system lacking one, by saved layer name first and by depth otherwise.
// Systems that already have one are skipped, so none gets two.
void ParticleSystem_RoomStart() {
    if (!Particle_LayerMode()) return;
    RoomModel* room = Room_Current();
    for (size_t i = 0; i < s_systems.size(); ++i) {
        CParticleSystem* system = s_systems[i].get();
        if (!system || system->layerElement >= 0) continue;
        // Systems created since the room ended may lie past the saved lists, hence the size check.
        if (room && i < s_hasSavedLayerName.size() && s_hasSavedLayerName[i]) {
            const char* name = s_savedLayerNames[i].c_str();
            CLayer* layer = Layer_FindByName(room, name);
            // A room without a layer of that name gets one at the system's depth. The next system
            // saved under the same name can then find it.
            if (!layer) layer = Layer_Create(room, LayerDepthOf(system->depth), name);
            system->layerElement = AddElementToLayer(room, layer, int(i));
        }
        // Catches both systems without a saved name and a failed add above. Without a room the
        // result stays -1.
        if (system->layerElement < 0) system->layerElement = AddElementAtDepth(room, int(i), system->depth);
    }
    // The names serve one room change only; a later start must not see them.
    s_savedLayerNames.clear();
    s_hasSavedLayerName.clear();
}

// Destroying the systems also frees their emitters, which brings the in-use count down with them.
void Particle_Reset() {
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

// --- Emitters --------------------------------------------------------------------------

int ParticleEmitter_Create(int system) {
    // Reuses the first slot not in use, so emitters 0 and 2 in use with 1 destroyed gives 1.
    // Indices of the other emitters never shift.
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return -1;
    size_t index = 0;
    while (index < s->emitters.size() && s->emitters[index].inUse)
        ++index;
    if (index == s->emitters.size()) s->emitters.emplace_back();
    // Wipes what a destroyed emitter left behind, including a stream stored while the slot was not
    // in use.
    s->emitters[index] = CParticleEmitter{};
    s->emitters[index].inUse = true;
    ++s_emittersInUse;
    return int(index);
}

// The slot stays in the vector to keep later indices valid. A second call finds nothing in use, so
// the count drops only once.
void ParticleEmitter_Destroy(int system, int index) {
    if (CParticleEmitter* e = EmitterInUse(system, index)) {
        e->inUse = false;
        --s_emittersInUse;
    }
}

// Removes the slots as well, so the next emitter of this system gets index 0.
void ParticleEmitter_DestroyAll(int system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) FreeEmitters(*s);
}

bool ParticleEmitter_Exists(int system, int index) {
    return EmitterInUse(system, index) != nullptr;
}

// Returns to default settings but stays in use, so the index remains valid and the count is not
// touched.
void ParticleEmitter_Clear(int system, int index) {
    if (CParticleEmitter* e = EmitterInUse(system, index)) *e = CParticleEmitter{true};
}

// The limits are stored as given, not put in order.
void ParticleEmitter_Region(int system, int index, float xmin, float xmax, float ymin, float ymax, int shape,
                            int distribution) {
    CParticleEmitter* e = EmitterInUse(system, index);
    if (!e) return;
    e->xmin = xmin, e->xmax = xmax, e->ymin = ymin, e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_Stream(int system, int index, int type, int number) {
    if (!ParticleSystem_Get(system)) {
        g_DebugConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    // Looks up the slot without asking whether it is in use, so the message appears only for an
    // index outside the system's list.
    CParticleEmitter* e = Emitter(system, index);
    if (!e) {
        g_DebugConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    // Stored even on an emitter not in use; only emitters in use stream.
    e->streamType = type;
    e->streamNumber = number;
}

int ParticleEmitter_CountInUse() {
    return s_emittersInUse;
}
