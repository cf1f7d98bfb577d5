// A machine of the library with the host's objects around it, as the host
// keeps one: timing record, recording callbacks and layer, all calls logged.
#pragma once

#include <cstdint>

#include "loaded_library.h"
#include "recording_host.h"

namespace morvane::winhost {

struct HostedMachine {
    explicit HostedMachine(const LoadedLibrary& library);
    HostedMachine(const HostedMachine&) = delete;
    HostedMachine& operator=(const HostedMachine&) = delete;

    // Position 1 with `setupData`; the stack delta of the call.
    std::int32_t setUp(Word setupData);

    CallLog log;
    HostObject callbacks = makeCallbacks(log);
    HostObject layer = makeLayer(log);
    HostTimingRecord timing;
    MachineView machine;
};

// A bool result, as the host reads it from AL.
inline constexpr Word kFalse = 0;
inline constexpr Word kTrue = 1;

// The secondary interface's layer, after its table pointer.
inline constexpr int kSecondaryLayerOffset = sizeof(Word);

}  // namespace morvane::winhost
