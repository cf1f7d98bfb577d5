// A plugin whose machine cannot be created: instantiation gives NULL and
// keeps nothing. The test binary's own allocation functions, exported so that
// the loaded plugin uses them, refuse the machine's memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>

#include "host/machine_object.h"
#include "lv2_plugin_host.h"

namespace {
bool refuseMachines = false;
bool watching = false;
std::set<void*>* live = nullptr;  // what was obtained while watching and not yet released

void* obtain(std::size_t n)
{
    if (refuseMachines && n == sizeof(morvane::host::ShaperMachine)) return nullptr;
    void* p = std::malloc(n ? n : 1);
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
void operator delete(void* p) noexcept
{
    if (p && live && watching) live->erase(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

TEST(Lv2PluginAllocation, GivesNullAndKeepsNothingWhenTheMachineCannotBeCreated)
{
    for (const LV2_Descriptor* d : {morvane::testing::pluginDescriptor(0), morvane::testing::pluginDescriptor(1)}) {
        SCOPED_TRACE(d->URI);
        std::set<void*> obtained;
        live = &obtained;
        refuseMachines = true;
        watching = true;
        LV2_Handle handle = d->instantiate(d, 44100, "", nullptr);
        watching = false;
        refuseMachines = false;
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
