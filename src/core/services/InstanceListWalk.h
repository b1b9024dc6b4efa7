#pragma once

// Held by a walk of instance lists that runs game code: a node removed
// meanwhile keeps its memory and its next link until the last walk ends, so
// the walk's saved next node stays readable.
class InstanceListWalkScope {
public:
    InstanceListWalkScope();
    ~InstanceListWalkScope();
    InstanceListWalkScope(const InstanceListWalkScope&) = delete;
    InstanceListWalkScope& operator=(const InstanceListWalkScope&) = delete;
};
