#include "counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {
// Counted from any thread (an editor's thread allocates while the audio
// thread is watched), by the compiler's own atomic operations: a call into a
// library could come before the loader has bound it.
long allocations = 0;
long bytes = 0;
long live = 0;
// In the static TLS block: reached without a call that could allocate.
__attribute__((tls_model("initial-exec"))) thread_local long threadAllocations = 0;
void* watched = nullptr;
bool released = false;

// Not instrumented: a thread's first allocations come before the sanitizer
// has mapped the shadow of its thread-local block.
__attribute__((no_sanitize("address"))) void countAllocation(std::size_t n)
{
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&bytes, long(n), __ATOMIC_RELAXED);
    ++threadAllocations;
}
}  // namespace

namespace morvane::testing {

long allocationCount() { return __atomic_load_n(&allocations, __ATOMIC_RELAXED); }
long threadAllocationCount() { return threadAllocations; }
long allocatedBytes() { return __atomic_load_n(&bytes, __ATOMIC_RELAXED); }
long liveAllocations() { return __atomic_load_n(&live, __ATOMIC_RELAXED); }
void watchRelease(void* block)
{
    watched = block;
    released = false;
}
bool watchedReleased() { return released; }

}  // namespace morvane::testing

// The C allocator too, but not under AddressSanitizer: its allocator owns
// malloc and free, and libraries it does not instrument (OpenGL's, which the
// plugins' editor loads) hand it blocks that glibc's free must not see.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n)
{
    countAllocation(n);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size)
{
    countAllocation(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n)
{
    countAllocation(n);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
extern "C" void* __libc_memalign(std::size_t, std::size_t);
#define MORVANE_RAW_ALLOC(n) __libc_malloc(n)
#define MORVANE_RAW_ALIGNED_ALLOC(alignment, n) __libc_memalign(alignment, n)
#define MORVANE_RAW_FREE(p) __libc_free(p)
#else
#define MORVANE_RAW_ALLOC(n) std::malloc(n)
#define MORVANE_RAW_ALIGNED_ALLOC(alignment, n) \
    std::aligned_alloc(alignment, ((n) + (alignment)-1) / (alignment) * (alignment))
#define MORVANE_RAW_FREE(p) std::free(p)
#endif

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    countAllocation(n);
    void* p = MORVANE_RAW_ALLOC(n ? n : 1);
    if (p) __atomic_add_fetch(&live, 1, __ATOMIC_RELAXED);
    return p;
}
// Over-aligned objects (a plugin instance holding vector buffers) come
// through these; they are counted as every other allocation is.
void* operator new(std::size_t n, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation(n);
    void* p = MORVANE_RAW_ALIGNED_ALLOC(std::size_t(alignment), n ? n : 1);
    if (p) __atomic_add_fetch(&live, 1, __ATOMIC_RELAXED);
    return p;
}
void* operator new(std::size_t n, std::align_val_t alignment)
{
    if (void* p = operator new(n, alignment, std::nothrow)) return p;
    throw std::bad_alloc();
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
    __atomic_sub_fetch(&live, 1, __ATOMIC_RELAXED);
    MORVANE_RAW_FREE(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(p); }
