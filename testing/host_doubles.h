// A host's side for the tests: callbacks and a layer that record every call,
// and calls into an object by table position, as the host makes them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_services.h"
#include "host/host_timing.h"
#include "host/machine_info.h"
#include "host/machine_object.h"

namespace morvane::testing {

using host::HostWord;

struct HostCall {
    int entry;  // callbacks entries as 100 + position, layer entries as their position
    std::vector<HostWord> args;
    bool operator==(const HostCall&) const = default;
};

class RecordingLayer final : public host::HostLayer {
public:
    explicit RecordingLayer(std::vector<HostCall>& log) : log_(log) { machine = nullptr; }

    HostWord result = 0;      // what every forwarded entry gives back
    bool boolResult = false;  // what entries 6 and 7 give back

    void MACHINE_CALL End(std::int32_t flags) override { record(0, {flags}); }
    HostWord MACHINE_CALL Entry1(HostWord a, HostWord b) override { return record(1, {a, b}); }
    HostWord MACHINE_CALL Entry2(HostWord a) override { return record(2, {a}); }
    HostWord MACHINE_CALL Entry3(HostWord a, HostWord b) override { return record(3, {a, b}); }
    HostWord MACHINE_CALL Entry4(HostWord a, HostWord b) override { return record(4, {a, b}); }
    HostWord MACHINE_CALL Entry5(HostWord a, HostWord b, HostWord c) override { return record(5, {a, b, c}); }
    bool MACHINE_CALL Entry6(HostWord a, HostWord b, HostWord c) override { return record(6, {a, b, c}), boolResult; }
    bool MACHINE_CALL Entry7(HostWord a, HostWord b, HostWord c, HostWord d) override
    {
        return record(7, {a, b, c, d}), boolResult;
    }
    void MACHINE_CALL Setup(HostWord setupData) override { record(8, {setupData}); }
    void MACHINE_CALL Entry9(HostWord a) override { record(9, {a}); }

private:
    HostWord record(int entry, std::vector<HostWord> args)
    {
        log_.push_back({entry, std::move(args)});
        return result;
    }
    std::vector<HostCall>& log_;
};

class RecordingCallbacks final : public host::HostCallbacks {
public:
    RecordingCallbacks(std::vector<HostCall>& log, host::HostLayer& layer) : log_(log), layer_(layer) {}

    host::HostLayer* MACHINE_CALL GetLayer(std::int32_t a, std::int32_t b) override
    {
        log_.push_back({116, {a, b}});
        return &layer_;
    }
    void MACHINE_CALL RegisterSecondaryInterface(host::SecondaryInterface* secondary) override
    {
        log_.push_back({129, {reinterpret_cast<HostWord>(secondary)}});
    }

private:
    std::vector<HostCall>& log_;
    host::HostLayer& layer_;
};

// Calls position `position` of the table of `object` with `args`, the way
// the host does: through the table pointer at the object's start. On the
// native build a member operation takes its receiver as the first argument.
template <typename Result, typename... Args>
Result callPosition(void* object, int position, Args... args)
{
    using Operation = Result (*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Operation>(table[position])(object, args...);
}

// A machine as the host sees it, set up against recording host objects.
struct RecordingHost {
    std::vector<HostCall> log;
    RecordingLayer layer{log};
    RecordingCallbacks callbacks{log, layer};
    host::HostTiming timing{0, 0, 44100};
    host::MachineBase* machine = CreateMachine();

    RecordingHost()
    {
        machine->timing = &timing;
        machine->callbacks = &callbacks;
    }
    ~RecordingHost()
    {
        if (machine) callPosition<host::MachineBase*>(machine, host::kDestroy, std::int32_t{1});
    }
    void setUp(HostWord setupData = 77) { callPosition<void>(machine, host::kSetup, setupData); }
    host::SecondaryInterface* secondary()
    {
        return callPosition<host::SecondaryInterface*>(machine, host::kGetSecondaryInterface);
    }
    host::ShaperMachine& shaper() { return *static_cast<host::ShaperMachine*>(machine); }
};

}  // namespace morvane::testing
