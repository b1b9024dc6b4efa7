#pragma once
// Fixture of the world tests: the loader fixture with the world installed,
// and a small way to describe objects by their parent and handlers.

#include "assets/support/LoaderTestSupport.h"
#include "world/WorldInstall.h"
#include "world/objects/Objects.h"

namespace worldtest {

using namespace loadertest;

// An event {type, subtype} with the code index 0.
inline ObjectEventFields Ev(int subtype) {
    return ObjectEventFields{subtype, 0};
}

inline ObjectFields Obj(const std::string& name, int parent = -1) {
    ObjectFields o;
    o.name = name;
    o.parent = parent;
    return o;
}

inline void On(ObjectFields& o, int type, int subtype) {
    if (o.events.size() <= size_t(type)) o.events.resize(size_t(type) + 1);
    o.events[size_t(type)].push_back(Ev(subtype));
}

class WorldFixture : public LoaderFixture {
protected:
    void SetUp() override {
        World_Install();
        LoaderFixture::SetUp();
    }
    void TearDown() override {
        Object_FreeAll();
        LoaderFixture::TearDown();
    }
    bool LoadObjects(const ObjectsFields& objects, uint8_t version = 17) {
        DataFileBuilder file;
        AddHeader(file, Header(version));
        AddObjects(file, objects);
        return Load(file);
    }
};

} // namespace worldtest
