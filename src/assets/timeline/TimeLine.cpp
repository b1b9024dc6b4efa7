/*
 * Keeps the registry of timelines and runs their moments. TimeLine_Load builds timelines from the
 * TMLN chunk and swaps them in whole, while TimeLine_Add appends empty ones; both publish the
 * names through TimeLine_SetName. Each timeline holds two parallel lists, times and entries, which
 * are edited together at the same index. TimeLine_RunMoment sets the event context, performs the
 * entry and restores the context, and events removed meanwhile wait in m_retired until the
 * outermost run ends.
 */
#include "assets/timeline/TimeLine.h"

#include "assets/datafile/RecordList.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/services/TimelineServices.h"
#include "core/services/EventContext.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kTMLN = ChunkId("TMLN");
// The moment count is at +4 and the moments start at +8.
constexpr uint64_t kRecordSize = 8;
// A moment is its time at +0 and the file offset of its event record at +4.
constexpr uint64_t kMomentSize = 8;
// Event record {u32 subtype, action list {u32 count, u32 offsets...}}: the
// first action's offset is at +8; an action's code index at +32.
constexpr uint64_t kFirstActionAt = 8;
constexpr uint64_t kActionCodeAt = 32;

// Both lists share one index. A deleted timeline leaves a null pointer and an empty name behind,
// so the lists keep their length.
struct Registry {
    // Shared: a run holds its timeline alive while its code deletes it.
    std::vector<std::shared_ptr<CTimeLine>> timelines;
    std::vector<std::string> names;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

MomentEntry ScriptEntry(int script) {
    return MomentEntry{MomentScript{script}};
}

// A script or empty entry owns no event, so null is what gets passed on for it.
void FreeEntry(MomentEntry entry) {
    TimelineEvent_Free(MomentEntry_Event(entry));
}

// The code index of a moment's event record, read inside the chunk.
int32_t MomentCode(const DataView& chunk, uint64_t chunkStart, uint32_t recordOffset) {
    // Record offsets count from the file start, the view from the chunk start: with the chunk at
    // 900 and the record at 1000, the action offset is read at 100 + 8 = 108. The comparison comes
    // first because the unsigned subtraction would wrap for a record before the chunk.
    uint32_t action = 0;
    if (recordOffset < chunkStart || !chunk.U32(recordOffset - chunkStart + kFirstActionAt, &action))
        DataFile_Refuse(kTMLN, recordOffset, "a moment's event record lies outside its chunk");
    // Offset 0 means the moment has no action; it is passed on as code -1.
    if (action == 0) return -1;
    uint32_t code = 0;
    if (action < chunkStart || !chunk.U32(action - chunkStart + kActionCodeAt, &code))
        DataFile_Refuse(kTMLN, action, "a moment's action lies outside its chunk");
    return int32_t(code);
}

// Publishes the half-open range [from, to). A slot without a timeline publishes null, whatever its
// name string holds.
void PublishNames(size_t from, size_t to) {
    Registry& r = TheRegistry();
    for (size_t i = from; i < to; ++i)
        TimeLine_SetName(int(i), i < r.timelines.size() && r.timelines[i] ? r.names[i].c_str() : nullptr);
}

} // namespace

// Setting the run count to 0 makes ClearMoments free the events at once instead of retiring them;
// EndRun then frees those retired earlier.
CTimeLine::~CTimeLine() {
    m_running = 0;
    ClearMoments();
    EndRun();
}

void CTimeLine::ClearMoments() {
    for (MomentEntry entry : m_entries)
        Retire(entry);
    m_entries.clear();
    m_times.clear();
}

// Takes over the entry's event. The caller must drop or overwrite its own copy in m_entries, or
// the event would be freed twice.
void CTimeLine::Retire(MomentEntry entry) {
    if (m_running > 0)
        m_retired.push_back(entry);
    else
        FreeEntry(entry);
}

// Runs nest when a moment's code runs another moment of this timeline: a count of 2 drops to 1 and
// frees nothing, and the next call reaches 0 and empties m_retired.
void CTimeLine::EndRun() {
    if (m_running > 0) --m_running;
    if (m_running > 0) return;
    for (MomentEntry entry : m_retired)
        FreeEntry(entry);
    m_retired.clear();
}

void CTimeLine::LoadFromChunk(const DataView& record, uint64_t recordOffset, const DataView& chunk,
                              uint64_t chunkStart) {
    ClearMoments();
    uint32_t count = 0;
    if (!record.U32(4, &count))
        DataFile_Refuse(kTMLN, recordOffset, "the timeline record runs past its chunk");
    // The product is taken in 64 bits: 536870912 moments of 8 bytes would wrap to 0 in 32 bits and
    // pass the check.
    if (!record.Contains(kRecordSize, uint64_t(count) * kMomentSize))
        DataFile_Refuse(kTMLN, recordOffset, "the timeline's %u moments run past its chunk", count);
    // Every event record is checked before any event is made.
    std::vector<int32_t> times(count);
    std::vector<int32_t> codes(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = kRecordSize + uint64_t(i) * kMomentSize;
        uint32_t eventRecord = 0;
        record.I32(at, &times[i]);
        record.U32(at + 4, &eventRecord);
        codes[i] = MomentCode(chunk, chunkStart, eventRecord);
    }
    // Times are kept in file order without sorting, and the position searches below expect them
    // ascending.
    m_times = std::move(times);
    m_entries.reserve(count);
    for (int32_t code : codes)
        m_entries.push_back(MomentEntry{TimelineEvent_Create(code)});
}

MomentEntry CTimeLine::GetMomentEvent(int index) const {
    return index >= 0 && index < GetMomentCount() ? m_entries[size_t(index)] : MomentEntry{};
}

// 0 is also a valid moment time, so the result alone does not tell a bad index.
int32_t CTimeLine::GetMomentTime(int index) const {
    return index >= 0 && index < GetMomentCount() ? m_times[size_t(index)] : 0;
}

int CTimeLine::FindMoment(int32_t time) const {
    for (size_t i = 0; i < m_times.size(); ++i)
        if (m_times[i] == time) return int(i);
    return -1;
}

// With times 10, 20 and 30, position 15 gives 1, position 30 gives 2 and position 31 gives 3. A
// result equal to the count means no moment lies ahead, which also covers the empty timeline.
int CTimeLine::FindMomentAtOrAfter(double position) const {
    const int count = GetMomentCount();
    if (count == 0) return 0;
    if (position > double(m_times.back())) return count;
    for (int i = 0; i < count; ++i)
        if (double(m_times[size_t(i)]) >= position) return i;
    return count;
}

// The mirror search: with times 10, 20 and 30, position 15 gives 0, position 35 gives 2 and
// position 9 gives -1.
int CTimeLine::FindMomentAtOrBefore(double position) const {
    const int count = GetMomentCount();
    if (count == 0 || position < double(m_times.front())) return -1;
    for (int i = count - 1; i >= 0; --i)
        if (double(m_times[size_t(i)]) <= position) return i;
    return -1;
}

void CTimeLine::AddMomentScript(int32_t time, int script) {
    AddMomentEntry(time, ScriptEntry(script));
}

// The event is handed over in either case: if the time is taken it is freed here, so the caller
// must not use it after a duplicate.
void CTimeLine::AddMomentEvent(int32_t time, CEvent* event) {
    if (!AddMomentEntry(time, MomentEntry{event})) TimelineEvent_Free(event);
}

bool CTimeLine::AddMomentEntry(int32_t time, MomentEntry entry) {
    const double t = double(time);
    size_t at = 0;
    // A time before the first moment, or an empty list, inserts at 0. Otherwise the walk goes back
    // from the end: adding 25 to 10, 20, 30 stops at i = 2, behind 20. The first time is not above
    // t, so i stays at least 1 and m_times[i - 1] is valid.
    if (!m_times.empty() && t >= double(m_times.front())) {
        size_t i = m_times.size();
        while (i > 0 && double(m_times[i - 1]) > t)
            --i;
        if (double(m_times[i - 1]) == t) return false;
        at = i;
    }
    m_times.insert(m_times.begin() + ptrdiff_t(at), time);
    m_entries.insert(m_entries.begin() + ptrdiff_t(at), entry);
    return true;
}

// Replaces an existing moment only; a time without a moment is ignored and none is added.
void CTimeLine::SetMomentScript(int32_t time, int script) {
    const int index = FindMoment(time);
    if (index < 0) return;
    // The stored event no longer runs; it is freed rather than leaked.
    Retire(m_entries[size_t(index)]);
    m_entries[size_t(index)] = ScriptEntry(script);
}

void CTimeLine::DeleteMoment(int32_t time) {
    const int index = FindMoment(time);
    if (index < 0) return;
    Retire(m_entries[size_t(index)]);
    m_entries.erase(m_entries.begin() + index);
    m_times.erase(m_times.begin() + index);
}

// Leaves the context on the last moment's time; TimeLine_Prepare puts the outer context back.
bool CTimeLine::Prepare() {
    EventContext& context = Event_Context();
    for (int32_t time : m_times) {
        context.eventType = kEventTypeTimeLine;
        context.eventNumber = time;
    }
    return true;
}

void TimeLine_RunMoment(int timeline, int moment, CInstance* instance) {
    if (!TimeLine_Exists(timeline)) return;
    // This copy of the pointer keeps the timeline alive if the moment's code deletes it or reloads
    // the registry.
    const std::shared_ptr<CTimeLine> line = TheRegistry().timelines[size_t(timeline)];
    // Taken by value, since the moment's code may insert or erase moments and so move the vector's
    // elements.
    const MomentEntry entry = line->GetMomentEvent(moment);
    if (MomentEntry_IsEmpty(entry)) return;
    EventContext& context = Event_Context();
    const int savedType = context.eventType;
    const int savedNumber = context.eventNumber;
    const int savedObject = context.eventObject;
    context.eventType = kEventTypeTimeLine;
    context.eventNumber = line->GetMomentTime(moment);
    context.eventObject = timeline;
    line->BeginRun();
    // Being a destructor, the restore also happens when the performed code throws. restore is
    // declared after line and so is destroyed before it, which leaves the timeline valid for
    // EndRun.
    struct Restore {
        CTimeLine& line;
        EventContext& context;
        int type, number, object;
        ~Restore() {
            context.eventType = type;
            context.eventNumber = number;
            context.eventObject = object;
            line.EndRun();
        }
    } restore{*line, context, savedType, savedNumber, savedObject};
    if (MomentEntry_IsScript(entry))
        TimelineScript_Perform(MomentEntry_Script(entry), instance);
    else
        TimelineEvent_Perform(MomentEntry_Event(entry), instance);
}

// New timelines go at the end and emptied slots are not reused: after adding 0, 1, 2 and deleting
// 1, the next index is 3.
int TimeLine_Add() {
    Registry& r = TheRegistry();
    const int index = int(r.timelines.size());
    char name[64];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    r.timelines.push_back(std::make_shared<CTimeLine>());
    r.names.emplace_back(name);
    PublishNames(size_t(index), size_t(index) + 1);
    return index;
}

// The pointer is borrowed from the registry and may dangle once the slot is emptied or the
// registry cleared. Emptied slots give null, as do indexes out of range.
CTimeLine* TimeLine_Get(int index) {
    Registry& r = TheRegistry();
    return index >= 0 && size_t(index) < r.timelines.size() ? r.timelines[size_t(index)].get() : nullptr;
}

bool TimeLine_Exists(int index) {
    return TimeLine_Get(index) != nullptr;
}

// Deleting empties the slot rather than shifting the later timelines down:
// a shift would hand the indexes scripts hold to other timelines.
bool TimeLine_Delete(int index) {
    if (!TimeLine_Exists(index)) return false;
    // The list goes first: the name step republishes the slot and publishes null only if the
    // timeline is already gone.
    TimeLine_RemoveFromList(index);
    TimeLine_RemoveFromNames(index);
    return true;
}

void TimeLine_RemoveFromList(int index) {
    Registry& r = TheRegistry();
    if (index < 0 || size_t(index) >= r.timelines.size()) return;
    r.timelines[size_t(index)].reset();
}

void TimeLine_RemoveFromNames(int index) {
    Registry& r = TheRegistry();
    if (index < 0 || size_t(index) >= r.names.size()) return;
    r.names[size_t(index)].clear();
    PublishNames(size_t(index), size_t(index) + 1);
}

int TimeLine_CountExisting() {
    int existing = 0;
    for (const auto& timeline : TheRegistry().timelines)
        if (timeline) ++existing;
    return existing;
}

void TimeLine_Shutdown() {
    Registry& r = TheRegistry();
    if (r.timelines.empty() && r.names.empty()) return;
    TimeLine_FreeAll();
}

// The match is exact and case-sensitive, and the lowest index wins among equal names.
int TimeLine_Find(const char* name) {
    if (!name) return -1;
    Registry& r = TheRegistry();
    for (size_t i = 0; i < r.timelines.size(); ++i)
        if (r.timelines[i] && r.names[i] == name) return int(i);
    return -1;
}

// Counts emptied slots too, so it bounds the indexes and not the number of live timelines.
int TimeLine_Count() {
    return int(TheRegistry().timelines.size());
}

bool TimeLine_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    const uint64_t at = uint64_t(body - DataFile_Image());
    const uint32_t count = RecordList_Count(chunk, at, kTMLN, "timeline");
    // Everything is built in local lists first, so a refused chunk leaves the current registry as
    // it was.
    std::vector<std::shared_ptr<CTimeLine>> timelines(count);
    std::vector<std::string> names(count);
    RecordList_ForEach(chunk, at, kTMLN, "timeline", kRecordSize, [&](const NamedRecord& record) {
        auto timeline = std::make_shared<CTimeLine>();
        timeline->LoadFromChunk(record.record, record.offset, chunk, at);
        timelines[record.index] = std::move(timeline);
        names[record.index] = record.name;
    });
    // Withdraws the old names before the lists are replaced. Going from 5 timelines to 3 would
    // otherwise leave names published for 3 and 4.
    TimeLine_Init();
    Registry& r = TheRegistry();
    r.timelines = std::move(timelines);
    r.names = std::move(names);
    PublishNames(0, r.timelines.size());
    return true;
}

bool TimeLine_Prepare() {
    Registry& r = TheRegistry();
    // The context names each time line while it is prepared, and nothing after.
    const EventContext outside = Event_Context();
    for (size_t i = 0; i < r.timelines.size(); ++i) {
        if (!r.timelines[i]) continue;
        Event_Context().eventObject = int(i);
        if (!r.timelines[i]->Prepare()) return false;
    }
    Event_Context() = outside;
    return true;
}

void TimeLine_Init() {
    Registry& r = TheRegistry();
    // Must run before the clear, as the list's size tells which indexes have a published name.
    for (size_t i = 0; i < r.timelines.size(); ++i)
        TimeLine_SetName(int(i), nullptr);
    r.timelines.clear();
    r.names.clear();
}

void TimeLine_FreeAll() {
    TimeLine_Init();
    Registry& r = TheRegistry();
    // clear keeps the vectors' capacity; this asks for that memory back as well.
    r.timelines.shrink_to_fit();
    r.names.shrink_to_fit();
}
