// Whole data files whose ACRV chunk comes from anywhere, read as the loader
// reads it; every channel of every curve is sampled and evaluated.
#include "SequenceFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SequenceFuzz_Run(data, size, "ACRV");
    return 0;
}
