// The allocation functions of a test binary that links counting_allocator.cpp:
// operator new and delete in every form and, with glibc (and no
// AddressSanitizer, which owns the C allocator), malloc, calloc and
// realloc are replaced, so a test can count what a call allocates and its
// bytes, see what is still held, and watch one block being given back. Only for binaries of
// their own: the replacement holds for the whole process.
#pragma once

namespace morvane::testing {

// Every allocation so far, through operator new or the C allocator.
long allocationCount();
// Every allocation so far on the calling thread.
long threadAllocationCount();
// The bytes of every allocation so far, none taken off when given back
// (realloc's counted whole).
long allocatedBytes();
// Blocks obtained through operator new and not yet given back.
long liveAllocations();
// Watches `block`: watchedReleased() turns true once operator delete gets it.
void watchRelease(void* block);
bool watchedReleased();

}  // namespace morvane::testing
