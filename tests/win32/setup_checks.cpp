// Setup against the host's objects, and how a machine ends.
#include <windows.h>

#include <malloc.h>
#include <cstdlib>

#include "check_groups.h"
#include "checks.h"
#include "hosted_machine.h"

namespace morvane::winhost {

namespace {

// The C runtime's heap, from which the library's machines come.
HANDLE runtimeHeap() { return reinterpret_cast<HANDLE>(_get_heap_handle()); }

// HeapSize gives SIZE_T(-1) on failure; any other answer, even a size of 0, means the block is
// there.
bool heapBlockInUse(const void* p) { return HeapSize(runtimeHeap(), 0, p) != SIZE_T(-1); }

}  // namespace

// Samples two link fields from inside each host call, because the finished state alone could not
// show whether the layer was linked before or after the secondary interface was registered. It
// ends by destroying the machine and checking the one call its layer receives.
void checkSetup(const GroupContext& c)
{
    HostedMachine h(c.library);
    CHECK(h.machine.object != nullptr);
    if (!h.machine.object) return;
    const Word m = word(h.machine.object);
    // Position 19 gives the address of the secondary interface. It is fetched before Setup because
    // the expected log needs it as the argument of entry 29.
    const ProbeResult secondary = h.machine.call(19);
    const Word s = secondary.result;
    CHECK(s != 0);
    if (!s) return;
    const MachineView si{reinterpret_cast<void*>(s)};
    CHECK_EQ(si.field(kSecondaryLayerOffset), 0u) << "no layer before Setup";

    // What the host's objects see at each call: the layer's machine field
    // and the secondary interface's layer field.
    struct Seen {
        int entry;
        Word layerMachine;
        Word secondaryLayer;
    };
    std::vector<Seen> seen;
    const auto watch = [&](const HostCall& call) {
        // Adding 100 to callbacks entries keeps the two objects apart: callbacks entry 16 is
        // stored as 116, layer entry 8 as 8.
        seen.push_back({call.object == &h.callbacks ? 100 + call.entry : call.entry, h.layer.machine,
                        si.field(kSecondaryLayerOffset)});
    };
    h.callbacks.onCall = watch;
    h.layer.onCall = watch;

    // The host's own two fields, which the machine never touches.
    const Word hostFields[2] = {kUpperHalf | 0x40570001u, kUpperHalf | 0x40570002u};
    // Written before Setup and read back after it. The two values differ, so an exchange of the
    // fields would show as well as an overwrite.
    for (int i = 0; i < 2; ++i)
        h.machine.setField(MachineView::kHostFieldsOffset + i * int(sizeof(Word)), hostFields[i]);

    CHECK_EQ(h.setUp(0x5e7da7a0u), 0);
    // The comparison covers receiver, order and arguments. The two 0xffffffff are the 32-bit
    // integers -1 and -1 as the recorder stores them.
    const CallLog expected = {
        {&h.callbacks, 16, {0xffffffffu, 0xffffffffu}},
        {&h.callbacks, 29, {s}},
        {&h.layer, 8, {0x5e7da7a0u}},
    };
    CHECK_EQ(h.log, expected);
    const Word l = word(&h.layer);
    // Guards the indexing below; a different number of calls has already failed the log
    // comparison.
    if (seen.size() == 3) {
        CHECK_EQ(seen[0].layerMachine, 0u) << "the layer is linked after entry 16 gave it";
        CHECK_EQ(seen[1].layerMachine, m) << "linked before the secondary interface is registered";
        CHECK_EQ(seen[1].secondaryLayer, l) << "the secondary interface has its layer when registered";
        CHECK_EQ(seen[2].layerMachine, m);
        CHECK_EQ(seen[2].secondaryLayer, l);
    }
    CHECK_EQ(h.layer.machine, m);
    CHECK_EQ(si.field(kSecondaryLayerOffset), l);
    CHECK_EQ(h.machine.call(19).result, s) << "the same secondary interface after Setup";
    CHECK_EQ(h.machine.field(MachineView::kLayerOffset), l) << "the machine's layer field";
    for (int i = 0; i < 2; ++i)
        CHECK_EQ(h.machine.field(MachineView::kHostFieldsOffset + i * int(sizeof(Word))), hostFields[i])
            << "host field " << i;

    // The watchers hold references to seen, which is destroyed before h, so they are removed once
    // Setup has been examined.
    h.callbacks.onCall = nullptr;
    h.layer.onCall = nullptr;
    h.log.clear();
    CHECK_EQ(h.machine.call(0, {1}).result, m);
    CHECK_EQ(h.log, (CallLog{{&h.layer, 0, {1}}}));
}

void checkLifetime(const GroupContext& c)
{
    // Flags 1 frees the machine, flags 0 keeps its memory; only a set-up
    // machine has a layer to end.
    const struct {
        bool setUp;
        Word flags;
    } cases[] = {{false, 1}, {true, 1}, {false, 0}, {true, 0}};
    // Each case takes a fresh machine, since Destroy ends it. The four cases pair both flag values
    // with and without Setup.
    for (const auto& lc : cases) {
        HostedMachine h(c.library);
        CHECK(h.machine.object != nullptr);
        if (!h.machine.object) return;
        CHECK(heapBlockInUse(h.machine.object)) << "a machine lives on the C runtime's heap";
        if (lc.setUp) CHECK_EQ(h.setUp(7), 0);
        // Drops the calls Setup made, leaving only those of Destroy to compare.
        h.log.clear();
        const ProbeResult r = h.machine.call(0, {int32Argument(std::int32_t(lc.flags))});
        CHECK_EQ(r.stackDelta, 0);
        // Only the address is compared. With flags 1 the memory is already gone and must not be
        // read.
        CHECK_EQ(r.result, word(h.machine.object)) << "Destroy gives the machine's address";
        // The layer's entry 0 receives 1 whatever flags the machine was given: a set-up machine
        // destroyed with flags 0 still logs {1}.
        CHECK_EQ(h.log, (lc.setUp ? CallLog{{&h.layer, 0, {1}}} : CallLog{}))
            << "set up " << lc.setUp << " flags " << lc.flags;
        CHECK_EQ(heapBlockInUse(h.machine.object), lc.flags == 0) << "set up " << lc.setUp << " flags " << lc.flags;
        // Flags 0 leaves the block allocated, so the test releases it, and only after the heap
        // check above has seen it in use.
        if (lc.flags == 0) std::free(h.machine.object);
    }
}

}  // namespace morvane::winhost
