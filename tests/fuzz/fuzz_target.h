#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz target; the replay driver calls it with each file of the corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
