// The host's objects as the library sees them, built here independently of
// the library's headers: a table pointer first and, for the layer, the
// machine's address in the second field. Every table entry is a real
// function of the host's convention (thiscall on 32-bit Windows) that
// records its receiver, its position and its arguments, and returns the
// value set for that position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "thiscall_probe.h"

namespace morvane::winhost {

struct HostObject;

struct HostCall {
    const HostObject* object;
    int entry;
    std::vector<Word> args;
    bool operator==(const HostCall&) const = default;
};

using CallLog = std::vector<HostCall>;

// "entry N(arg, ...)" for each call, for failure reports.
std::ostream& operator<<(std::ostream& out, const CallLog& log);

struct HostObject {
    const void* const* table;
    Word machine = 0;  // the layer's `machine` field; the callbacks object has none it uses
    CallLog* log;
    std::vector<Word> results;                         // what each entry returns
    std::function<void(const HostCall&)> onCall = {};  // sees each call as it arrives

    Word record(int entry, std::vector<Word> args);
};

// The two fields the machine reads, where it reads them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(HostObject, table) == 0 && offsetof(HostObject, machine) == sizeof(void*));
#pragma GCC diagnostic pop

// Callbacks: 30 positions, of which the machine may call 16 (two arguments)
// and 29 (one). Calls of any other position are recorded too.
HostObject makeCallbacks(CallLog& log);
inline constexpr int kCallbacksGetLayer = 16;
inline constexpr int kCallbacksRegisterSecondary = 29;

// A layer: positions 0..9, taking 1, 2, 1, 2, 2, 3, 3, 4, 1 and 1 arguments.
HostObject makeLayer(CallLog& log);
inline constexpr int kLayerArguments[10] = {1, 2, 1, 2, 2, 3, 3, 4, 1, 1};

}  // namespace morvane::winhost
