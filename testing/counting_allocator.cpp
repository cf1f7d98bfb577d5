#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counted from any thread: an editor's thread allocates while the audio
// thread is watched.
std::atomic<long> allocations{0};
std::atomic<long> live{0};
thread_local long threadAllocations = 0;
void* watched = nullptr;
bool released = false;
}  // namespace

namespace morvane::testing {

long allocationCount() { return allocations; }
long threadAllocationCount() { return threadAllocations; }
long liveAllocations() { return live; }
void watchRelease(void* block)
{
    watched = block;
    released = false;
}
bool watchedReleased() { return released; }

}  // namespace morvane::testing

#ifdef __GLIBC__
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n)
{
    ++allocations;
    ++threadAllocations;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size)
{
    ++allocations;
    ++threadAllocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n)
{
    ++allocations;
    ++threadAllocations;
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#define MORVANE_RAW_ALLOC(n) __libc_malloc(n)
#define MORVANE_RAW_FREE(p) __libc_free(p)
#else
#define MORVANE_RAW_ALLOC(n) std::malloc(n)
#define MORVANE_RAW_FREE(p) std::free(p)
#endif

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++allocations;
    ++threadAllocations;
    void* p = MORVANE_RAW_ALLOC(n ? n : 1);
    if (p) ++live;
    return p;
}
void* operator new(std::size_t n)
{
    if (void* p = operator new(n, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept
{
    if (!p) return;
    if (p == watched) released = true;
    --live;
    MORVANE_RAW_FREE(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
