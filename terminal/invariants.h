// Self-checks of the model's data structures: the ring of lines, each line's
// cells and side tables, the cursor and the scroll region. A type's
// brokenInvariant() names the first rule it breaks, or is null.
// OSTREL_CHECK_INVARIANTS(object) aborts with that name; it checks only in
// builds configured with OSTREL_CHECK_INVARIANTS=ON (the default for Debug;
// fuzz builds turn it on) and costs nothing otherwise. The fuzz target also
// asks brokenInvariant() itself after every step, in any build.
#pragma once

namespace ostrel::term {

// Prints the broken invariant and where it was checked, then aborts.
[[noreturn]] void invariantBroken(const char* what, const char* file, int line);

}  // namespace ostrel::term

#ifdef OSTREL_INVARIANTS
#define OSTREL_CHECK_INVARIANTS(object)                             \
  do {                                                              \
    if (const char* broken_ = (object).brokenInvariant()) {         \
      ::ostrel::term::invariantBroken(broken_, __FILE__, __LINE__); \
    }                                                               \
  } while (false)
#else
#define OSTREL_CHECK_INVARIANTS(object) \
  do {                                  \
  } while (false)
#endif
