// Whole data files whose SEQN and ACRV chunks come from anywhere: the
// container is walked and both chunks read as the loader reads them, then
// every curve channel, parameter track and keyframe store of what was read
// is evaluated. Any input is read or refused, never read outside its block.
#include "SequenceFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SequenceFuzz_Run(data, size, "SEQN");
    return 0;
}
