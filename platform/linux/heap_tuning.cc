/*
 * Applies three glibc malloc settings in turn, stopping at the first refusal with the earlier ones
 * kept.
 */
#include "platform/linux/heap_tuning.h"

#include <malloc.h>

namespace ostrel {

const char* tuneHeap() {
  if (mallopt(M_ARENA_MAX, 2) != 1) return "M_ARENA_MAX";
  if (mallopt(M_MMAP_THRESHOLD, 4 << 20) != 1) return "M_MMAP_THRESHOLD";
  if (mallopt(M_TRIM_THRESHOLD, 32 << 20) != 1) return "M_TRIM_THRESHOLD";
  return nullptr;
}

}  // namespace ostrel
