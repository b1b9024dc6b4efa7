#pragma once
// Timelines: moments in ascending time, each running the event stored in the
// data file or a script added at run time when an instance's timeline
// position passes it. The registry holds the TMLN chunk's timelines and
// those scripts add, by index.

#include "core/base/DataFileView.h"

#include <cstdint>
#include <variant>
#include <vector>

struct CEvent;
class CInstance;

// A moment entry: nothing, the script of an index (added at run time), or
// the moment's CEvent, owned by the timeline.
struct MomentScript {
    int script = 0;
    bool operator==(const MomentScript&) const = default;
};
using MomentEntry = std::variant<std::monostate, MomentScript, CEvent*>;

inline bool MomentEntry_IsScript(const MomentEntry& entry) {
    return std::holds_alternative<MomentScript>(entry);
}
// The script index; -1 when the entry is no script.
inline int MomentEntry_Script(const MomentEntry& entry) {
    const MomentScript* script = std::get_if<MomentScript>(&entry);
    return script ? script->script : -1;
}
inline CEvent* MomentEntry_Event(const MomentEntry& entry) {
    CEvent* const* event = std::get_if<CEvent*>(&entry);
    return event ? *event : nullptr;
}
// Runs nothing: no entry, or an event that could not be made.
inline bool MomentEntry_IsEmpty(const MomentEntry& entry) {
    return !MomentEntry_IsScript(entry) && !MomentEntry_Event(entry);
}

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    void ClearMoments();
    // A TMLN record: the view starts at the record and ends where its chunk
    // ends; chunkStart is the chunk's file offset. Refuses (DataFileError)
    // moments or event records outside the chunk.
    void LoadFromChunk(const DataView& record, uint64_t recordOffset, const DataView& chunk,
                       uint64_t chunkStart);

    int GetMomentCount() const { return int(m_times.size()); }
    // An empty entry when the index is out of range.
    MomentEntry GetMomentEvent(int index) const;
    int32_t GetMomentTime(int index) const;
    // The moment of exactly that time, else -1.
    int FindMoment(int32_t time) const;
    int FindMomentAtOrAfter(double position) const;
    int FindMomentAtOrBefore(double position) const;
    void AddMomentScript(int32_t time, int script);
    // Adds (or, at an existing time, ignores) a moment running event, which
    // the timeline then owns and frees through TimelineEvent_Free.
    void AddMomentEvent(int32_t time, CEvent* event);
    void SetMomentScript(int32_t time, int script);
    void DeleteMoment(int32_t time);
    // Sets the current event to each moment in turn; always true.
    bool Prepare();

    // While a moment runs, events that edits take out are kept until the
    // outermost run ends, since the running one may be among them.
    void BeginRun() { ++m_running; }
    void EndRun();

private:
    void Retire(MomentEntry entry);
    // Inserts in time order; false when a moment of that time exists.
    bool AddMomentEntry(int32_t time, MomentEntry entry);

    std::vector<MomentEntry> m_entries;
    std::vector<int32_t> m_times;
    int m_running = 0;
    std::vector<MomentEntry> m_retired;
};

// Runs moment index of the timeline for the instance, with the current
// timeline, event type and subtype set while it runs and restored after.
void TimeLine_RunMoment(int timeline, int moment, CInstance* instance);

int TimeLine_Add();
CTimeLine* TimeLine_Get(int index);
bool TimeLine_Exists(int index);
// Empties the slot: the other timelines keep their indexes.
bool TimeLine_Delete(int index);
int TimeLine_Find(const char* name);
// TimeLine_GetName lives with the event context (core/services), which the
// registry keeps up to date.
int TimeLine_Count();
// The timelines that exist (empty slots not counted).
int TimeLine_CountExisting();
// Empty a slot of the timeline or name list; an index outside the lists
// changes nothing.
void TimeLine_RemoveFromList(int index);
void TimeLine_RemoveFromNames(int index);
// Releases the whole registry; a second call finds nothing to release.
void TimeLine_Shutdown();
// The TMLN chunk reader (body, size, image base).
bool TimeLine_Load(const uint8_t* body, uint32_t size, uint8_t* base);
bool TimeLine_Prepare();
void TimeLine_Init();
void TimeLine_FreeAll();
