#pragma once
// Fixture of the sequence model tests: a collector with a keep-alive
// container (registered sequences and curves stay alive), the debug console
// captured, and small builders of keyframes, tracks and curves.

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/support/GCTestSupport.h"
#include "core/support/ObjectTestSupport.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequenceRows.h"
#include "world/resources/ResourceFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seqtest {

using objtest::Id;

inline std::string& DebugLines() {
    static std::string lines;
    return lines;
}

inline void CaptureDebug(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) DebugLines() += text;
}

class SequenceFixture : public gctest::GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        container = new GCObjectContainer();
        ObjectContainer_SetGlobal(container);
        gctest::StoreObject(global, Id("sequence_test_keep"), container);
        DebugLines().clear();
        Console_SetSink(CaptureDebug, nullptr);
    }
    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        // The registries forget their objects before the collector frees them.
        Sequence_FreeAll();
        GCFixture::TearDown();
    }
    GCObjectContainer* container = nullptr;
};

// The routine in the built-in table's row of that name; none without the row.
inline BuiltinRoutine Row(const char* name) {
    int number = -1;
    BuiltinRoutine routine = nullptr;
    if (Code_Function_Find(name, &number)) Code_Function_GetArguments(number, nullptr, &routine, nullptr);
    return routine;
}

// The rows as a game of format 2 registers them, with the sequence area's
// bodies put in as its prepare step does.
class SequenceRowsFixture : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        InitResourceFunctions(2);
        ASSERT_TRUE(SequenceRows_Prepare());
    }
    void TearDown() override {
        Code_Function_Free();
        SequenceFixture::TearDown();
    }
};

// A key of class K on channel 0 (or the given one).
template <class K> K* NewKey(int channel = 0) {
    auto* key = new K();
    key->channel = channel;
    return key;
}

// Inserts a keyframe holding the keys under their channels.
inline bool AddKeyframe(IKeyframeStore* store, float frame, float length, std::vector<CTrackKeyBase*> keys,
                        bool stretch = false) {
    KeyChannelMap map{1};
    for (CTrackKeyBase* key : keys)
        map.Insert(key->channel, key);
    return store->InsertKeyframe(frame, length, stretch, false, &map);
}

inline CRealTrackKey* RealKey(float value, int channel = 0) {
    auto* key = NewKey<CRealTrackKey>(channel);
    key->value = value;
    return key;
}

inline CColorTrackKey* ColourKey(uint32_t colour, int channel = 0) {
    auto* key = NewKey<CColorTrackKey>(channel);
    key->colour = colour;
    return key;
}

// A channel of type through the points (x, value) with zero handles.
inline CAnimCurveChannel* NewChannel(int type, int iterations, std::vector<std::pair<float, float>> points) {
    auto* channel = new CAnimCurveChannel();
    channel->type = type;
    channel->iterations = iterations;
    for (auto [x, y] : points) {
        auto* point = new CCurvePoint();
        point->posx = x;
        point->value = y;
        channel->points.push_back(point);
    }
    return channel;
}

// A registered curve of one channel.
inline CAnimCurve* NewCurve(CAnimCurveChannel* channel) {
    CAnimCurve* curve = AnimCurve_New();
    curve->channels.push_back(channel);
    return curve;
}

} // namespace seqtest
