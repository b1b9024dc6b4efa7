#pragma once
// The collector's script interface: gc_collect, gc_enable, gc_is_enabled,
// gc_get_stats, gc_target_frame_time and gc_get_target_frame_time.

#include "core/code/BuiltinRegistry.h"

void F_GCCollect(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCEnable(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCIsEnabled(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCGetStats(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCTargetFrameTime(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCGetTargetFrameTime(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The rows, in registration order.
extern const BuiltinRow kGCBuiltins[6];
