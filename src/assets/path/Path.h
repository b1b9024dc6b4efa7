#pragma once
// Paths: control points {x, y, speed} joined by straight lines or by a
// smooth curve through the midpoints, open or closed. Every change
// recomputes the computed points with their running distance, from which
// positions at a fraction of the length are interpolated. The registry
// holds the PATH chunk's paths and those scripts add, by index.

#include "core/base/DataFileView.h"

#include <cstdint>
#include <vector>

struct PathPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
};

struct PathComputedPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
    float distance = 0.0f;
};

struct PathPosition {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
};

constexpr int kPathStraight = 0;
constexpr int kPathSmooth = 1;
constexpr int kPathMaxPrecision = 8;

class CPath {
public:
    CPath() = default;

    int AddPoint(float x, float y, float speed);
    // Replaces every point at once (one recomputation for a whole route).
    void SetPoints(const std::vector<PathPoint>& points);
    void InsertPoint(int index, float x, float y, float speed);
    void ChangePoint(int index, float x, float y, float speed);
    void DeletePoint(int index);
    void Clear();
    void Append(const CPath* other);
    void Assign(const CPath* other);
    void SetKind(int kind);
    void SetClosed(bool closed);
    void SetPrecision(int precision);
    void Shift(float dx, float dy);
    void Scale(float sx, float sy);
    void Rotate(float degrees);
    void Flip();
    void Mirror();
    void Reverse();

    // {0, 0, 1} for an index out of range.
    PathPoint GetPoint(int index) const;
    // x, y and speed at fraction t of the length (t clamped to 0..1).
    PathPosition GetPosition(double t) const;
    float GetX(double t) const { return GetPosition(t).x; }
    float GetY(double t) const { return GetPosition(t).y; }
    float GetSpeed(double t) const { return GetPosition(t).speed; }
    float GetLength() const { return Computed().length; }
    int GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int GetPrecision() const { return m_precision; }
    int GetCount() const { return int(m_points.size()); }
    int GetComputedCount() const { return int(Computed().points.size()); }
    const PathComputedPoint& GetComputed(int index) const { return Computed().points[size_t(index)]; }

    // A line strip through the render seam, at the current draw depth and
    // colour; with absolute clear the path starts at (x, y).
    void Draw(float x, float y, bool absolute) const;

    // A PATH record: the view starts at the record and ends where its chunk
    // ends. Refuses (DataFileError) points that run past the chunk.
    void LoadFromChunk(const DataView& record, uint64_t fileOffset);

private:
    struct ComputedPath {
        std::vector<PathComputedPoint> points;
        float length = 0.0f;
        bool stale = false;
    };

    // The computed points are made again when next read, not on every edit:
    // a path built point by point would otherwise cost the square of its size.
    void Recompute() { m_computed.stale = true; }
    const ComputedPath& Computed() const;
    void ComputeStraight() const;
    void ComputeSmooth() const;
    void Subdivide(PathComputedPoint a, PathComputedPoint c, PathComputedPoint b, int budget) const;
    void ComputeDistances() const;
    void BoundsCentre(float* cx, float* cy) const;

    std::vector<PathPoint> m_points;
    mutable ComputedPath m_computed;
    int m_kind = kPathStraight;
    bool m_closed = true;
    int m_precision = 4;
};

int Path_Add();
int Path_Duplicate(int index);
bool Path_Assign(int target, int source);
bool Path_Delete(int index);
CPath* Path_Get(int index);
bool Path_Exists(int index);
int Path_Find(const char* name);
const char* Path_GetName(int index);
int Path_Count();
int Path_CountExisting();
// The PATH chunk reader (body, size, image base).
bool Path_Load(const uint8_t* body, uint32_t size, uint8_t* base);
void Path_FreeAll();
