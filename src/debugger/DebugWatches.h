#pragma once
// Code the development environment compiled (watches and breakpoint
// conditions): read from a request, linked to the runner's ids, checked by
// the verifier and run once; and the set-value command.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DebugReader;
class DebugWriter;
struct RValue;

// A blob after linking: its bytecode and the strings its type-7 pushes read.
struct DebugLinkedCode {
    std::vector<uint8_t> bytes;
    std::vector<std::string> strings;
};

// Reads one code blob and links it. False (why says it, and the reader may
// be failed) when the blob is malformed: counts beyond the bytes left, a
// link offset outside the bytecode.
bool Debug_ReadCodeBlob(DebugReader& request, DebugLinkedCode* out, std::string* why);
// The verifier's verdict on linked code; why is its refusal.
bool Debug_VerifyLinked(const DebugLinkedCode& code, std::string* why);
// Runs linked (and verified) code once in the paused code's context, or
// with the watch instance and fresh locals without one. failed: a runtime
// error ended it (result is then "Unable to evaluate").
void Debug_RunCode(const DebugLinkedCode& code, RValue* result, bool* failed);
// Reads, links, verifies and runs one blob; anything refused fails.
void Debug_EvaluateCondition(RValue* result, DebugReader& request, bool* failed);
// A breakpoint's condition: evaluated, it stops when it fails or its
// number is above one half.
bool Debug_ConditionStops(const uint8_t* condition, size_t size);

// Command 10: n watches, each an id and a blob; per watch its id and value.
void Debug_ReadWatches(DebugWriter& reply, DebugReader& request);
// Command 17: stores one element of a data structure; u32 1 when stored.
void Debug_SetValue(DebugWriter& reply, DebugReader& request);
