// A sequence read from a built SEQN chunk plays on a room layer through the
// whole world step, on the fake clock and the offline audio device: its
// instance track moves the instance it made, its message goes out once per
// crossing as other event 76 with event_data, and its audio key's voice
// starts with the step that reaches it.
#include "audio/engine/EngineTestSupport.h"
#include "render/gpu/GpuTestSupport.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "world/step/StepFixture.h"

#include "AudioChunks.h"
#include "SequenceWriter.h"
#include "core/gc/GCGeneration.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GarbageCollector.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/SpriteRegistry.h"
#include "layers/LayerStore.h"
#include "layers/draw/LayerDrawing.h"
#include "layers/draw/SequenceElementDrawing.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequenceChunk.h"
#include "sequences/SequencePlayback.h"
#include "world/services/Layers.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace acceptancetest {

using namespace databuilder;

// The world half: the step fixture run from the audio fixture's test.
class StepWorld : public steptest::StepFixture {
public:
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    void TestBody() override {}
    using StepFixture::AddLoggingObject;
    using StepFixture::AddSprite;
    using StepFixture::m_room;
    using StepFixture::m_made;
};

// The renderer on the null device, set up and torn down from the audio
// fixture's test like the world above, with the player's look-ups for
// sequence drawing installed for as long.
class NullGpu : public GpuNullTest {
public:
    NullGpu() : savedViewArea(Graphics_ViewArea()) {
        SetUp();
        // Sprites cull against the view: the whole target.
        Graphics_SetViewAreaRect(0.999f, 0.999f, 640 - 1.998f, 480 - 1.998f, 0.0f);
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        SequenceElementDrawing_Install();
        SequenceServices services = Sequence_Services();
        services.getInstance = CSequenceManager::GetInstance;
        services.getSequence = [](int index) -> const CSequence* { return CSequenceManager::GetSequence(index); };
        services.findTrackInstance = SequenceInstance_FindTrackInstance;
        Sequence_InstallServices(services);
    }
    ~NullGpu() override {
        // The sprites' textures go before the device.
        Sprite_Free();
        Sprite_Init();
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        Sequence_InstallServices({});
        Sequence_SetInstanceDrawer(nullptr);
        TearDown();
        const ViewRect& r = savedViewArea;
        Graphics_SetViewAreaRect(float(r.left) + 0.999f, float(r.top) + 0.999f, float(r.right - r.left) - 1.998f,
                                 float(r.bottom - r.top) - 1.998f, 0.0f);
    }
    void TestBody() override {}
    ViewRect savedViewArea;
};

// What each other-76 event saw.
struct Heard {
    int step;
    int map;
    std::string message;
};
std::vector<Heard>& HeardMessages() {
    static std::vector<Heard> heard;
    return heard;
}
int g_Step = 0;

std::string MapText(int map, const char* name) {
    CDS_Map* m = DS_GetMap(map);
    if (!m) return "<no map>";
    RValue key;
    RValue_MakeUndefined(&key);
    RValue_SetString(&key, name);
    const DsMapNode* node = m->Find(&key);
    key.Free();
    return node && node->value.Kind() == RValueKind::String ? RValue_GetCString(&node->value) : "<none>";
}

class SequenceAcceptance : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        world.Up();
        Layers_Install();
        SequencePlayback_Install();
        GameSpeedTimer::SetFPS(60);
        HeardMessages().clear();
        g_Step = 0;
        // Object 0 is what the instance track makes; it hears broadcasts.
        world.AddLoggingObject(0, {{kEventOther, 76}});
        ObjectLists_Rebuild();
        steptest::Action() = [](CInstance*) {
            const int map = Variable_DisplayState().eventDataMap;
            HeardMessages().push_back({g_Step, map, MapText(map, "message")});
        };
    }
    void TearDown() override {
        Layer_ReleaseStore(&world.m_room);
        Sequence_FreeAll();
        world.Down();
        CollectWhatTheWorldMade();
        owner.reset(); // its global object scope ends here
        EngineFixture::TearDown();
    }

    // The world runs with the collector off, and what is registered then
    // lies in no generation's slot range: the sequences, tracks, keys and
    // instances released above would stay registered until some later
    // allocation's range happened to cover them. Collected here, while the
    // world's global object still roots what it owns.
    static void CollectWhatTheWorldMade() {
        for (int i = 0; i < g_GCObjectTable.capacity; ++i)
            if (const KXObjectBase* object = g_GCObjectTable.At(i))
                g_GCGenerations[object->generation].ExtendSlotRange(i);
        GC_CollectAll();
    }

    // Sound 0 (a flat WAV) and the sequence: 20 frames looping at one frame
    // a step; an instance track of object 0 whose position runs x 0 -> 10
    // over frames 0 to 10; a message at frame 5; sound 0 keyed from frame 3.
    void Load() {
        DataFileBuilder file;
        SoundFields sound;
        sound.name = "snd_key";
        sound.fileName = "snd_key.wav";
        sound.audioIndex = 0;
        AddSounds(file, {sound});
        AddAudio(file, {{FlatWav(48000 * 2), false}});

        SequenceFields s;
        s.name = "seq_accept";
        s.loopMode = 1;
        s.speedType = 1;
        s.speed = 1;
        s.length = 20;
        EventKeyframeFields message;
        message.position = 5;
        message.messages = {{0, {"ping"}}};
        s.messages = {message};

        SequenceTrackFields position;
        position.type = kTrackReal;
        position.name = "position";
        position.parameter = 14;
        position.interpolation = 1;
        for (float frame : {0.0f, 10.0f}) {
            SequenceKeyframeFields k;
            k.position = frame;
            k.length = 1;
            SequenceKeyFields x, y;
            x.channel = 0;
            x.value = frame;
            y.channel = 1;
            y.value = 0;
            k.keys = {x, y};
            position.keyframes.push_back(k);
        }
        SequenceTrackFields instances;
        instances.type = kTrackInstance;
        instances.name = "obj";
        SequenceKeyframeFields made;
        made.position = 0;
        made.length = 20;
        SequenceKeyFields object;
        object.ints = {0};
        made.keys = {object};
        instances.keyframes = {made};
        instances.subTracks = {position};

        SequenceTrackFields audio;
        audio.type = kTrackAudio;
        audio.name = "snd_key";
        SequenceKeyframeFields heard;
        heard.position = 3;
        heard.length = 10;
        SequenceKeyFields voice;
        voice.ints = {0, -1, 0};
        heard.keys = {voice};
        audio.keyframes = {heard};
        s.tracks = {instances, audio};
        AddSequences(file, {s});
        file.StringChunk();

        image = file.Build();
        DataFile_SetImage(image.data(), image.size());
        for (const DataChunk& chunk : DataFile_WalkChunks(image.data(), image.size())) {
            uint8_t* body = image.data() + chunk.bodyOffset;
            if (chunk.id == ChunkId("SOND")) Audio_Load(body, chunk.size, image.data());
            if (chunk.id == ChunkId("AUDO")) Audio_LoadWAVs(body, chunk.size, image.data());
            if (chunk.id == ChunkId("SEQN")) Sequence_LoadChunk(body, chunk.size, image.data());
        }
        Audio_PrepareSounds();
    }

    // The sequence on an asset layer of the room, built at once.
    CSequenceInstance* Place() {
        CLayer* layer = Layer_Create(&world.m_room, 0, "Assets");
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
        e->sequenceIndex = Sequence_FindIndex("seq_accept");
        const int id = Layer_AddElement(&world.m_room, layer, std::move(e), true);
        return CSequenceManager::GetInstance(Layer_FindElement(&world.m_room, id, nullptr)->sequenceInstance);
    }

    // The instance the instance track made.
    CInstance* Driven(CSequenceInstance* instance) {
        for (const auto& [path, entry] : instance->instances)
            if (CInstance* driven = Instance_FindById(entry.instanceId)) return driven;
        return nullptr;
    }

    // Samples from a voice's start to its first sound: the engine's own
    // output delay, measured on a voice played directly.
    int DirectOnset() {
        const int emitter = Audio_EmitterCreate();
        const int voice = Audio_PlaySound(emitter, 0, 0, 1.0f);
        int onset = -1, samples = 0;
        for (int frame = 0; frame < 8 && onset < 0; ++frame)
            for (int16_t sample : Frame(60)) {
                if (onset < 0 && sample != 0) onset = samples / 2; // stereo frames
                ++samples;
            }
        Audio_StopSound(voice);
        Audio_EmitterFree(emitter);
        for (int frame = 0; frame < 4; ++frame)
            Frame(60);
        return onset;
    }

    std::unique_ptr<StepWorld> owner = std::make_unique<StepWorld>();
    StepWorld& world = *owner;
};

TEST_F(SequenceAcceptance, ABuiltSequencePlaysThroughTheWorldStep) {
    Load();
    ASSERT_GE(Sequence_FindIndex("seq_accept"), 0);
    const int engineDelay = DirectOnset();
    ASSERT_GE(engineDelay, 0);
    CSequenceInstance* instance = Place();
    ASSERT_NE(instance, nullptr);

    std::vector<float> xs, heads;
    int onsetSample = -1, samples = 0, startStep = -1;
    for (g_Step = 1; g_Step <= 26; ++g_Step) {
        Run_Step();
        heads.push_back(instance->headPosition);
        CInstance* driven = Driven(instance);
        xs.push_back(driven ? driven->x : -1.0f);
        if (startStep < 0) {
            for (const auto& [path, entry] : instance->voices)
                if (entry.voice >= 0) startStep = g_Step;
        }
        for (int16_t sample : Frame(60)) {
            if (onsetSample < 0 && sample != 0) onsetSample = samples / 2; // stereo frames
            ++samples;
        }
        EXPECT_EQ(Variable_DisplayState().eventDataMap, -1) << "step " << g_Step;
    }

    if (CInstance* driven = Driven(instance)) world.m_made.push_back(driven); // freed with the world's own

    // The head moves one frame a step and wraps at 20; x follows it to 10
    // and holds there until the wrap brings it back.
    for (size_t i = 0; i < heads.size(); ++i) {
        const float head = std::fmod(float(i + 1), 20.0f);
        EXPECT_EQ(heads[i], head) << "step " << i + 1;
        EXPECT_EQ(xs[i], std::min(head, 10.0f)) << "step " << i + 1;
    }
    // The message at frame 5: once on the step that plays it, once more on
    // the next loop, each with its own map, which is gone afterwards.
    ASSERT_EQ(HeardMessages().size(), 2u);
    EXPECT_EQ(HeardMessages()[0].step, 6); // the step playing frames [5, 6)
    EXPECT_EQ(HeardMessages()[1].step, 26);
    for (const Heard& h : HeardMessages()) {
        EXPECT_EQ(h.message, "ping");
        EXPECT_EQ(DS_GetMap(h.map), nullptr);
    }
    // The voice starts with the step that reaches frame 3 and is heard as
    // soon as a voice played directly at that moment would be.
    EXPECT_EQ(startStep, 3);
    EXPECT_EQ(onsetSample, (startStep - 1) * 48000 / 60 + engineDelay);
}

// With a sprite on the object its instance track makes, the layer walk of
// the room draws that instance through the sequence element, on the null
// device, where the track put it on that step.
TEST_F(SequenceAcceptance, TheLayerWalkDrawsTheTrackInstanceWhereTheTrackPutIt) {
    NullGpu gpu;
    ASSERT_NE(StepWorld::AddSprite(0, 8, 8), nullptr);
    ObjectProperties drawn;
    drawn.spriteIndex = 0;
    Object_SetProperties(0, drawn);
    Load();
    CSequenceInstance* instance = Place();
    ASSERT_NE(instance, nullptr);

    // The sprite's quad of each step's drawing: its top-left corner.
    std::vector<std::pair<float, float>> corners;
    std::vector<float> xs;
    for (g_Step = 1; g_Step <= 12; ++g_Step) {
        Run_Step();
        CInstance* driven = Driven(instance);
        ASSERT_NE(driven, nullptr);
        if (g_Step == 1) world.m_made.push_back(driven); // freed with the world's own
        xs.push_back(driven->x);
        GpuTest_Batches().clear();
        DrawTheRoom(ViewRect{0, 0, 640, 480});
        VertexBuilder_Submit();
        std::vector<TriangleVertex> quad;
        for (const BatchObservation& b : GpuTest_Batches()) {
            if (b.stride != sizeof(TriangleVertex)) continue;
            for (size_t at = 0; at + b.stride <= b.bytes.size(); at += b.stride) {
                TriangleVertex v;
                std::memcpy(&v, b.bytes.data() + at, sizeof v);
                quad.push_back(v);
            }
        }
        ASSERT_EQ(quad.size(), 6u) << "one quad on step " << g_Step;
        float left = quad[0].x, top = quad[0].y, right = quad[0].x;
        for (const TriangleVertex& v : quad) {
            left = std::min(left, v.x);
            right = std::max(right, v.x);
            top = std::min(top, v.y);
        }
        EXPECT_EQ(right - left, 8.0f) << "step " << g_Step;
        corners.emplace_back(left, top);
    }
    // x runs 0 -> 10 over frames 0 to 10 and holds; y stays 0.
    for (size_t i = 0; i < corners.size(); ++i) {
        const float head = float(i + 1);
        EXPECT_EQ(xs[i], std::min(head, 10.0f)) << "step " << i + 1;
        EXPECT_EQ(corners[i].first, xs[i]) << "step " << i + 1;
        EXPECT_EQ(corners[i].second, 0.0f) << "step " << i + 1;
    }
}

} // namespace acceptancetest
