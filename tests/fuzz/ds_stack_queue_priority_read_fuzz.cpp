// Hostile stack, queue and priority-queue text forms; the first byte picks
// the kind and the legacy flag. Queue head, tail and capacity must be
// consistent after any accepted read.
#include "DsFuzzSupport.h"

#include "data/containers/DsSequence.h"
#include "data/containers/DsTextForm.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size == 0) return 0;
    // One byte settles both choices: 6 gives 6 % 3 = 0 with bit 2 set, a legacy stack, while 5
    // gives a legacy priority queue and 3 a stack without the flag.
    const int kind = data[0] % 3;
    const bool legacy = (data[0] & 4) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (kind == 0) {
        CDS_Stack stack;
        if (DS_StackReadText(&stack, text.c_str(), legacy)) {
            CDS_Stack copy;
            dsfuzz::RoundTrip(DS_StackWriteText(&stack),
                              [&](const char* t) { return DS_StackReadText(&copy, t, false); });
        }
    } else if (kind == 1) {
        CDS_Queue queue;
        if (DS_QueueReadText(&queue, text.c_str(), legacy)) {
            // Head equal to tail passes, as does a tail equal to the capacity.
            if (queue.head < 0 || queue.head > queue.tail || queue.tail > queue.capacity) __builtin_trap();
            RValue out;
            // Draining walks the slots the reader filled; it comes before the write, so the round
            // trip below works on what is left once Dequeue returns false.
            while (queue.Dequeue(&out))
                out.Free();
            CDS_Queue copy;
            dsfuzz::RoundTrip(DS_QueueWriteText(&queue),
                              [&](const char* t) { return DS_QueueReadText(&copy, t, false); });
        }
    } else {
        CDS_Priority priority;
        if (DS_PriorityReadText(&priority, text.c_str(), legacy)) {
            RValue out;
            while (priority.count > 0) {
                // The parity of the count switches the flag at each removal: three entries give
                // false, true, false. The loop ends only if each call lowers the count.
                priority.DeleteExtreme(priority.count % 2 == 0, &out);
                out.Free();
            }
            CDS_Priority copy;
            dsfuzz::RoundTrip(DS_PriorityWriteText(&priority),
                              [&](const char* t) { return DS_PriorityReadText(&copy, t, false); });
        }
    }
    dsfuzz::Collect();
    return 0;
}
