/*
 * Stores paths as control points, turns them into a line of computed points with running
 * distances, and finds the position at a fraction of the length. Edits change the control data and
 * call Recompute, apart from one fast case in AddPoint; readers go through Computed, which
 * rebuilds the line when it is marked stale. The Path_ functions keep the paths in a shared
 * registry under integer indexes that are not reused until Path_Load or Path_FreeAll replaces the
 * whole registry.
 */
#include "assets/path/Path.h"

#include "assets/datafile/RecordList.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/services/RenderServices.h"
#include "core/error/RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kPATH = ChunkId("PATH");
constexpr uint64_t kRecordSize = 20;
constexpr uint64_t kPointSize = 12;

struct PathSlot {
    // Owned here on the heap, so a pointer from Path_Get survives growth of the map and ends only
    // with the path itself.
    std::unique_ptr<CPath> path;
    std::string name;
    // Made at run time, its "__newpath<index>" name not asked for yet:
    // planners add a path every step and never read its name.
    bool unnamed = false;
};

// Only live paths are kept: an index is never handed out twice, so a
// deleted path leaves nothing behind, however many a game makes and drops.
struct Registry {
    std::unordered_map<int, PathSlot> live;
    int count = 0; // indexes handed out so far, the next one's index
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The distance is left at 0 because ComputeDistances fills it in once all points are known.
PathComputedPoint Mid(const PathComputedPoint& p, const PathComputedPoint& q) {
    return {(p.x + q.x) / 2.0f, (p.y + q.y) / 2.0f, (p.speed + q.speed) / 2.0f, 0.0f};
}

PathComputedPoint FromControl(const PathPoint& p) {
    return {p.x, p.y, p.speed, 0.0f};
}

// The length one segment adds to the running distance.
float SegmentLength(const PathComputedPoint& p, const PathComputedPoint& q) {
    const double dx = double(q.x) - double(p.x);
    const double dy = double(q.y) - double(p.y);
    return float(std::sqrt(dx * dx + dy * dy));
}

// Squared to save the root: a limit of 16 means 4 units.
float Distance2(const PathComputedPoint& p, const PathComputedPoint& q) {
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    return dx * dx + dy * dy;
}

std::string NewName(int index) {
    char digits[16];
    // to_chars writes no terminator, so the length comes from the returned end. Index 12 gives
    // "__newpath12".
    const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    std::string name("__newpath");
    name.append(digits, size_t(end - digits));
    return name;
}

} // namespace

int CPath::AddPoint(float x, float y, float speed) {
    m_points.push_back({x, y, speed});
    // A straight open path whose computed points are current gains one
    // segment: a walk recorded point by point that reads its length after
    // each point (the motion planners do) stays linear in its size.
    std::vector<PathComputedPoint>& computed = m_computed.points;
    // The size test proves there is one computed point for each earlier control point. The first
    // point fails the empty test, and a closed path is left out because its line ends with a
    // repeat of the first point.
    if (!m_computed.stale && m_kind != kPathSmooth && !m_closed && !computed.empty() &&
        computed.size() + 1 == m_points.size()) {
        PathComputedPoint next = FromControl(m_points.back());
        // With the last point at distance 10, a new one 3 across and 4 down lands at 15, just as
        // ComputeDistances would have it.
        next.distance = computed.back().distance + SegmentLength(computed.back(), next);
        computed.push_back(next);
        m_computed.length = next.distance;
    } else {
        Recompute();
    }
    return int(m_points.size()) - 1;
}

void CPath::SetPoints(const std::vector<PathPoint>& points) {
    m_points = points;
    Recompute();
}

void CPath::InsertPoint(int index, float x, float y, float speed) {
    // An index equal to the count is allowed and appends; ChangePoint and DeletePoint refuse it.
    if (index < 0 || index > GetCount()) return;
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    Recompute();
}

void CPath::ChangePoint(int index, float x, float y, float speed) {
    if (index < 0 || index >= GetCount()) return;
    m_points[size_t(index)] = {x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int index) {
    if (index < 0 || index >= GetCount()) return;
    m_points.erase(m_points.begin() + index);
    Recompute();
}

void CPath::Clear() {
    m_points.clear();
    m_points.shrink_to_fit();
    m_computed.points.clear();
    // clear alone would keep the capacity, so both vectors are also asked to give their memory
    // back.
    m_computed.points.shrink_to_fit();
    Recompute();
}

void CPath::Append(const CPath* other) {
    if (!other || other->m_points.empty()) return;
    // Copied first: a path may be appended to itself.
    const std::vector<PathPoint> added = other->m_points;
    m_points.insert(m_points.end(), added.begin(), added.end());
    Recompute();
}

// Copies only the control data; the computed line is worked out anew for this path. The name
// belongs to the registry slot and does not come along.
void CPath::Assign(const CPath* other) {
    if (!other || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    m_points = other->m_points;
    Recompute();
}

void CPath::SetKind(int kind) {
    // Any value but kPathSmooth becomes straight, whereas LoadFromChunk keeps the stored number.
    m_kind = kind == kPathSmooth ? kPathSmooth : kPathStraight;
    Recompute();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int precision) {
    m_precision = precision < 0 ? 0 : precision > kPathMaxPrecision ? kPathMaxPrecision : precision;
    Recompute();
}

void CPath::Shift(float dx, float dy) {
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Recompute();
}

// The middle of the box around the control points, not their mean: x values 0, 1 and 10 give 5.
// Without points the starting limits cancel out and the centre is (0, 0).
void CPath::BoundsCentre(float* cx, float* cy) const {
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (const PathPoint& p : m_points) {
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

// Scales about the box centre, so the path grows in place: x values 0 and 10 with a factor of 2
// become -5 and 15.
void CPath::Scale(float sx, float sy) {
    float cx = 0, cy = 0;
    BoundsCentre(&cx, &cy);
    for (PathPoint& p : m_points) {
        p.x = (p.x - cx) * sx + cx;
        p.y = (p.y - cy) * sy + cy;
    }
    Recompute();
}

void CPath::Rotate(float degrees) {
    float cx = 0, cy = 0;
    BoundsCentre(&cx, &cy);
    const double a = double(degrees) * (3.1415927 / 180.0);
    const double c = std::cos(a);
    const double s = std::sin(a);
    for (PathPoint& p : m_points) {
        const double x = double(p.x - cx);
        const double y = double(p.y - cy);
        // 90 degrees takes an offset of (10, 0) to (0, -10), which is counter-clockwise where y
        // grows downwards. Both lines use the saved x and y, since p.x is overwritten first.
        p.x = float(c * x + s * y) + cx;
        p.y = float(c * y - s * x) + cy;
    }
    Recompute();
}

// Mirrors y about the box centre, so the box stays where it was: y values 0 and 10 swap. Mirror
// does the same for x.
void CPath::Flip() {
    float cx = 0, cy = 0;
    BoundsCentre(&cx, &cy);
    for (PathPoint& p : m_points)
        p.y = -(p.y - cy) + cy;
    Recompute();
}

void CPath::Mirror() {
    float cx = 0, cy = 0;
    BoundsCentre(&cx, &cy);
    for (PathPoint& p : m_points)
        p.x = -(p.x - cx) + cx;
    Recompute();
}

// Each speed moves with its point.
void CPath::Reverse() {
    std::reverse(m_points.begin(), m_points.end());
    Recompute();
}

PathPoint CPath::GetPoint(int index) const {
    if (index < 0 || index >= GetCount()) return {0.0f, 0.0f, 1.0f};
    return m_points[size_t(index)];
}

PathPosition CPath::GetPosition(double t) const {
    // Computed must run before the length is read, because it may rebuild both.
    const std::vector<PathComputedPoint>& computed = Computed().points;
    const float length = m_computed.length;
    if (computed.empty()) return {0.0f, 0.0f, 100.0f};
    const PathComputedPoint& first = computed.front();
    if (computed.size() == 1 || length == 0.0f) return {first.x, first.y, first.speed};
    // Written as a negation so that a t that is not a number also gives the start.
    if (!(t > 0.0)) return {first.x, first.y, first.speed};
    const PathComputedPoint& last = computed.back();
    if (t >= 1.0) return {last.x, last.y, last.speed};
    const double target = double(length) * t;
    const size_t lastSegment = computed.size() - 2;
    size_t i = 0;
    // With distances 0, 10 and 30 and t at 0.5, the target is 15, so the walk stops at the second
    // segment and f is (15 - 10) / 20 = 0.25. The limit on i keeps i + 1 inside the line.
    while (i < lastSegment && target >= double(computed[i + 1].distance))
        ++i;
    const PathComputedPoint& p = computed[i];
    const PathComputedPoint& q = computed[i + 1];
    // A segment of no length would otherwise divide by zero.
    if (p.distance == q.distance) return {p.x, p.y, p.speed};
    const double f = (target - double(p.distance)) / (double(q.distance) - double(p.distance));
    return {float(double(p.x) + double(q.x - p.x) * f), float(double(p.y) + double(q.y - p.y) * f),
            float(double(p.speed) + double(q.speed - p.speed) * f)};
}

// The most line segments a path is drawn with: the length of a path through
// points past every screen would otherwise ask for billions of vertices.
constexpr double kPathMaxDrawSegments = 65536;

void CPath::Draw(float x, float y, bool absolute) const {
    // About one vertex for every 4 units: a length of 100 gives 25, while a length of 2 rounds to
    // 0 and draws nothing.
    const double rounded = std::nearbyint(double(GetLength()) / 4.0); // ties to even
    // A length that is no number (a point at NaN) draws nothing.
    if (!(rounded >= 1.0)) return;
    // The limit is applied while the value is still a double, as converting an oversized one to
    // int is undefined.
    const int segments = int(std::min(rounded, kPathMaxDrawSegments));
    const int count = m_closed ? segments + 1 : segments;
    float ox = x, oy = y;
    // When absolute, x and y are simply added to the stored coordinates. Otherwise the path is
    // moved so that its start falls on them: a start of (100, 50) drawn at (10, 20) shifts
    // everything by (-90, -30).
    if (!absolute) {
        const PathPosition start = GetPosition(0.0);
        ox = x - start.x;
        oy = y - start.y;
    }
    const float depth = Render_Services().DrawDepth();
    const uint32_t colour = Render_Services().DrawColour();
    std::vector<ColourVertex> strip(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const PathPosition p = GetPosition(double(i) / double(count));
        strip[size_t(i)] = {p.x + ox, p.y + oy, depth, colour};
    }
    Render_Services().DrawLineStrip(strip.data(), strip.size());
}

void CPath::LoadFromChunk(const DataView& record, uint64_t fileOffset) {
    uint32_t kind = 0, closed = 0, precision = 0, count = 0;
    if (!record.U32(4, &kind) || !record.U32(8, &closed) || !record.U32(12, &precision) ||
        !record.U32(16, &count))
        DataFile_Refuse(kPATH, fileOffset, "the path record runs past its chunk");
    // Comes before the resize, so a bad count cannot ask for a huge allocation, and it lets the
    // loop ignore the results of F32. Two points need 20 + 24 = 44 bytes.
    if (!record.Contains(kRecordSize, uint64_t(count) * kPointSize))
        DataFile_Refuse(kPATH, fileOffset, "the path's %u points run past its chunk", count);
    // The kind is taken as stored. The precision is the depth of the curve
    // subdivision, whose work doubles with each level: a stored value above
    // the setter's range is held to it rather than trusted.
    m_kind = int32_t(kind);
    m_closed = closed != 0;
    const int32_t stored = int32_t(precision);
    m_precision = stored < 0 ? 0 : stored > kPathMaxPrecision ? kPathMaxPrecision : stored;
    m_points.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = kRecordSize + uint64_t(i) * kPointSize;
        PathPoint& p = m_points[i];
        record.F32(at, &p.x);
        record.F32(at + 4, &p.y);
        record.F32(at + 8, &p.speed);
    }
    Recompute();
}

// Rebuilds the cache from a const method, so even plain reads can write to the path; two threads
// must not read the same stale path at once. The distances come last because they need the
// finished points.
const CPath::ComputedPath& CPath::Computed() const {
    if (m_computed.stale) {
        m_computed.stale = false;
        m_computed.points.clear();
        if (m_kind == kPathSmooth)
            ComputeSmooth();
        else
            ComputeStraight();
        ComputeDistances();
    }
    return m_computed;
}

void CPath::ComputeStraight() const {
    for (const PathPoint& p : m_points)
        m_computed.points.push_back(FromControl(p));
    // The repeated first point gives the closing side its own length: 3 control points make 4
    // computed ones.
    if (m_closed && !m_points.empty()) m_computed.points.push_back(FromControl(m_points.front()));
}

// Each inner control point bends a quadratic curve that runs between the midpoints to its
// neighbours, so the line passes near these points rather than through them. An open path still
// starts and ends exactly on its first and last points.
void CPath::ComputeSmooth() const {
    const int n = GetCount();
    if (n == 0) return;
    if (!m_closed) m_computed.points.push_back(FromControl(m_points.front()));
    // An open path of 4 points curves around points 1 and 2. A closed one runs i from 1 to 4, and
    // the modulo wraps the last round to points 3, 0 and 1.
    const int last = m_closed ? n : n - 2;
    for (int i = 1; i <= last; ++i) {
        const PathComputedPoint prev = FromControl(m_points[size_t((i - 1) % n)]);
        const PathComputedPoint here = FromControl(m_points[size_t(i % n)]);
        const PathComputedPoint next = FromControl(m_points[size_t((i + 1) % n)]);
        Subdivide(Mid(prev, here), here, Mid(here, next), m_precision);
    }
    if (m_closed) {
        // Precision 0 makes no curve points: the first control point closes
        // the path instead, so it still has a position.
        std::vector<PathComputedPoint>& points = m_computed.points;
        points.push_back(points.empty() ? FromControl(m_points.front()) : points.front());
    } else {
        m_computed.points.push_back(FromControl(m_points.back()));
    }
}

// Adds points of the curve from a to b, with c as its control, in order along the curve. The ends
// are not added; the caller supplies those the line needs. A budget of 3 allows at most 7 points,
// since each level doubles the work.
void CPath::Subdivide(PathComputedPoint a, PathComputedPoint c, PathComputedPoint b, int budget) const {
    while (budget > 0) {
        // The curve's halfway point: a (0, 0), c (10, 20) and b (20, 0) give (10, 10).
        const PathComputedPoint m{(a.x + 2.0f * c.x + b.x) / 4.0f, (a.y + 2.0f * c.y + b.y) / 4.0f,
                                  (a.speed + 2.0f * c.speed + b.speed) / 4.0f, 0.0f};
        // The first half is finished before m is added, which keeps the points in order. A half is
        // split only while its control is more than 4 units from its outer end.
        if (Distance2(a, c) > 16.0f) Subdivide(a, Mid(a, c), m, budget - 1);
        m_computed.points.push_back(m);
        if (Distance2(c, b) <= 16.0f) return;
        // The second half continues in the loop instead of a second recursion, with m as its start
        // and b unchanged.
        a = m;
        c = Mid(c, b);
        --budget;
    }
}

void CPath::ComputeDistances() const {
    std::vector<PathComputedPoint>& points = m_computed.points;
    m_computed.length = 0.0f;
    if (points.empty()) return;
    points[0].distance = 0.0f;
    for (size_t i = 1; i < points.size(); ++i)
        points[i].distance = points[i - 1].distance + SegmentLength(points[i - 1], points[i]);
    m_computed.length = points.back().distance;
}

namespace {

// A new slot at the next index, or -1 once every index has been used.
int Path_Append(std::unique_ptr<CPath> path) {
    Registry& r = TheRegistry();
    if (r.count == std::numeric_limits<int>::max()) return -1;
    const int index = r.count++;
    r.live[index] = PathSlot{std::move(path), std::string(), true};
    return index;
}

} // namespace

int Path_Add() {
    return Path_Append(std::make_unique<CPath>());
}

// The copy gets a new index and a generated name, not the source's; a missing source gives -1.
int Path_Duplicate(int index) {
    const CPath* source = Path_Get(index);
    if (!source) return -1;
    auto copy = std::make_unique<CPath>();
    copy->Assign(source);
    return Path_Append(std::move(copy));
}

bool Path_Assign(int target, int source) {
    Registry& r = TheRegistry();
    const CPath* from = Path_Get(source);
    // The target may be any index handed out so far, deleted or not, but the source must exist.
    if (!from || target < 0 || target >= r.count) return false;
    if (target == source) {
        Error_Report("ERROR: Can not assign a path to itself!");
        return false;
    }
    // A deleted index comes back to life, without a name.
    PathSlot& slot = r.live[target];
    // Looking up the slot may have added it and rehashed the map. The source pointer is still
    // good, because it leads to the path and not to its slot.
    if (!slot.path) slot.path = std::make_unique<CPath>();
    slot.path->Assign(from);
    return true;
}

bool Path_Delete(int index) {
    if (!Path_Exists(index)) return false;
    // The count is left alone, so the index is not handed out again. Pointers from Path_Get and
    // Path_GetName for this path end here.
    TheRegistry().live.erase(index);
    return true;
}

CPath* Path_Get(int index) {
    Registry& r = TheRegistry();
    // Uses find because the map's [] would add an empty slot for each unknown index.
    const auto found = r.live.find(index);
    return found == r.live.end() ? nullptr : found->second.path.get();
}

bool Path_Exists(int index) {
    return Path_Get(index) != nullptr;
}

int Path_Find(const char* name) {
    if (!name) return -1;
    // The lowest index of that name, as a walk of every index finds it.
    int first = -1;
    // The map has no set order, so every entry is visited. Path_GetName may fill in a name during
    // the walk, but it adds no slot and so does not upset the loop.
    for (const auto& [index, slot] : TheRegistry().live)
        if ((first < 0 || index < first) && Path_GetName(index) == std::string_view(name)) first = index;
    return first;
}

const char* Path_GetName(int index) {
    if (!Path_Exists(index)) return "<undefined>";
    PathSlot& slot = TheRegistry().live[index];
    // A path brought back by Path_Assign has unnamed false and an empty name, so it returns "" and
    // not a generated name.
    if (slot.unnamed) {
        slot.name = NewName(index);
        slot.unnamed = false;
    }
    return slot.name.c_str();
}

// Counts deleted indexes too: after three adds and one delete this gives 3 and Path_CountExisting
// gives 2.
int Path_Count() {
    return TheRegistry().count;
}

int Path_CountExisting() {
    return int(TheRegistry().live.size());
}

bool Path_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    const uint64_t at = uint64_t(body - DataFile_Image());
    // Records are checked before the registry changes, so a refused chunk
    // leaves no half-read paths behind.
    const uint32_t count = RecordList_Count(chunk, at, kPATH, "path");
    std::vector<std::unique_ptr<CPath>> paths(count);
    std::vector<std::string> names(count);
    RecordList_ForEach(chunk, at, kPATH, "path", kRecordSize, [&](const NamedRecord& record) {
        auto path = std::make_unique<CPath>();
        path->LoadFromChunk(record.record, record.offset);
        paths[record.index] = std::move(path);
        names[record.index] = record.name;
    });
    Registry fresh;
    // Taken from the chunk's count, so the next added path follows all loaded indexes, including
    // those without a path.
    fresh.count = int(count);
    for (uint32_t i = 0; i < count; ++i)
        if (paths[i]) fresh.live[int(i)] = PathSlot{std::move(paths[i]), std::move(names[i]), false};
    // Frees every earlier path, so pointers taken before the load are no longer valid.
    TheRegistry() = std::move(fresh);
    return true;
}

void Path_FreeAll() {
    // Also sets the count back, so numbering starts again at 0.
    TheRegistry() = Registry();
}
