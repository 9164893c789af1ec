#include "platform/linux/heap_tuning.h"

#include <malloc.h>

#include <stdexcept>

namespace ostrel {

void tuneHeap() {
  if (mallopt(M_ARENA_MAX, 2) != 1) throw std::runtime_error("mallopt M_ARENA_MAX");
  if (mallopt(M_MMAP_THRESHOLD, 4 << 20) != 1) throw std::runtime_error("mallopt M_MMAP_THRESHOLD");
  if (mallopt(M_TRIM_THRESHOLD, 32 << 20) != 1) throw std::runtime_error("mallopt M_TRIM_THRESHOLD");
}

}  // namespace ostrel
