// A plugin that cannot obtain its memory: instantiation gives NULL and keeps
// nothing. The test binary's own allocation functions, exported so that the
// loaded plugin uses them, refuse every allocation while instantiating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <set>

#include "lv2_plugin_host.h"

namespace {
bool refuseAll = false;
bool watching = false;
std::set<void*>* live = nullptr;  // what was obtained while watching and not yet released

void* obtain(std::size_t n, std::size_t alignment = alignof(std::max_align_t))
{
    if (refuseAll) return nullptr;
    void* p = std::aligned_alloc(alignment, (std::max<std::size_t>(n, 1) + alignment - 1) / alignment * alignment);
    if (p && watching) {
        watching = false;  // the set's own nodes are not watched
        live->insert(p);
        watching = true;
    }
    return p;
}
}  // namespace

void* operator new(std::size_t n)
{
    if (void* p = obtain(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return obtain(n); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return obtain(n, std::size_t(a));
}
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = obtain(n, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (p && live && watching) live->erase(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

namespace {

TEST(Lv2PluginAllocation, GivesNullAndKeepsNothingWhenMemoryCannotBeObtained)
{
    for (const LV2_Descriptor* d : {morvane::testing::pluginDescriptor(0), morvane::testing::pluginDescriptor(1)}) {
        SCOPED_TRACE(d->URI);
        std::set<void*> obtained;
        live = &obtained;
        refuseAll = true;
        watching = true;
        LV2_Handle handle = d->instantiate(d, 44100, "", nullptr);
        watching = false;
        refuseAll = false;
        live = nullptr;
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(obtained.empty()) << obtained.size() << " allocations kept";
    }
}

TEST(Lv2PluginAllocation, InstantiatesWithTheseAllocationFunctionsWhenMemoryIsThere)
{
    const LV2_Descriptor* d = morvane::testing::pluginDescriptor(0);
    LV2_Handle handle = d->instantiate(d, 44100, "", nullptr);
    ASSERT_NE(handle, nullptr);
    d->cleanup(handle);
}

}  // namespace
