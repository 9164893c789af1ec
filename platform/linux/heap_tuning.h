// How the process's heap is kept, set once at start before any thread runs.
#pragma once

namespace ostrel {

// Two settings of glibc's allocator, for a program whose tabs can all flood
// at once. Returns the setting the allocator refused (a sanitizer's
// allocator takes none of them), or null; the program runs either way.
//  - Two arenas, the main thread's and one the I/O threads share: glibc
//    gives each allocating thread an arena of its own, up to eight per core,
//    and output read on a connection's thread is freed on the main thread
//    into the reader's arena, where it stays held; twenty flooding tabs held
//    tens of megabytes nobody used.
//  - Freed memory stays in the heap up to 32 MiB at its top and blocks below
//    4 MiB come from the heap: by default the heap gives back its top and
//    maps big blocks apart, and every such change of the address space
//    stops every thread's core to flush its TLB, milliseconds per frame on
//    a virtual machine when a frame frees the text of many lines.
[[nodiscard]] const char* tuneHeap();

}  // namespace ostrel
