/*
 * Writes the addresses of its own timing record and callbacks into a new machine's header, so this
 * object must outlive the machine's use of them.
 */
#include "hosted_machine.h"

namespace morvane::winhost {

HostedMachine::HostedMachine(const LoadedLibrary& library) : machine(createMachine(library))
{
    callbacks.results[kCallbacksGetLayer] = word(&layer);
    callbacks.results[kCallbacksRegisterSecondary] = 0xbad00029u;  // not used by the machine
    // With no machine there is no header to write into.
    if (!machine.object) return;
    machine.setField(MachineView::kTimingOffset, word(&timing));
    machine.setField(MachineView::kCallbacksOffset, word(&callbacks));
}

std::int32_t HostedMachine::setUp(Word setupData) { return machine.call(1, {setupData}).stackDelta; }

}  // namespace morvane::winhost
