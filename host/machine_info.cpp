/*
 * Holds the constant record that describes the machine to a host, and makes the machines
 * themselves. The record points to a table of parameter descriptions, and all of it is built at
 * compile time, so GetInfo can hand out its address before any machine exists. CreateMachine only
 * allocates and constructs; the timing record, the callbacks and the call to Setup come afterwards
 * from the host.
 */
#include "host/machine_info.h"

#include <new>
#include <type_traits>

#include "host/machine_object.h"

namespace morvane::host {

namespace {

constexpr std::int32_t kNoValue = params::kNoValue;
constexpr std::int32_t kParameterFlags = 2;

constexpr ParameterInfo byteParameter(const char* name, const char* description, std::int32_t defaultValue)
{
    return {kByteParameter, name, description, 0, 128, kNoValue, kParameterFlags, defaultValue};
}

constexpr ParameterInfo kMasterGainInfo = byteParameter("MasterGain", "Master Gain", 64);
constexpr ParameterInfo kBypassInfo = {kSwitchParameter, "Bypass", "Bypass", 0, 1, kNoValue, kParameterFlags, 0};
constexpr ParameterInfo kAttackInfo = byteParameter("Attack", "Attack", 64);
constexpr ParameterInfo kReleaseInfo = byteParameter("Release", "Release", 64);
constexpr ParameterInfo kTC1aInfo = byteParameter("TC1a", "TC1a", 86);
constexpr ParameterInfo kTC1rInfo = byteParameter("TC1r", "TC1r", 120);
constexpr ParameterInfo kTC2aInfo = byteParameter("TC2a", "TC2a", 83);
constexpr ParameterInfo kTC2rInfo = byteParameter("TC2r", "TC2r", 64);
constexpr ParameterInfo kRaInfo = byteParameter("Ra", "Ra", 56);
constexpr ParameterInfo kRrInfo = byteParameter("Rr", "Rr", 99);
constexpr ParameterInfo kDelayInfo = byteParameter("Delay", "Delay", 27);

// The array's size is fixed by kParameterCount: one entry too many fails to compile, but a missing
// one compiles and leaves a null pointer at the end.
constexpr const ParameterInfo* kParameterTable[params::kParameterCount] = {
    &kMasterGainInfo, &kBypassInfo, &kAttackInfo, &kReleaseInfo, &kTC1aInfo,  &kTC1rInfo,
    &kTC2aInfo,       &kTC2rInfo,   &kRaInfo,     &kRrInfo,      &kDelayInfo,
};

// Releasing a machine's storage without a destructor call is only sound
// while no machine class has one to run.
static_assert(std::is_trivially_destructible_v<ShaperMachine>);

}  // namespace

constinit const MachineInfo kMachineInfo = {
    2,
    15,
    16,
    0,
    0,
    params::kParameterCount,
    0,
    kParameterTable,
    0,
    0,
    "kv morvane2",
    "morvane",
    "kv",
    "About kv morvane2...",
    0,
    0,
};

}  // namespace morvane::host

const morvane::host::MachineInfo* GetInfo() { return &morvane::host::kMachineInfo; }

morvane::host::MachineBase* CreateMachine()
{
    // Plain operator new pairs with the operator delete in MachineBase::Destroy. The nothrow form
    // reports exhausted memory as null, so no exception for it crosses the C entry point.
    void* memory = ::operator new(sizeof(morvane::host::ShaperMachine), std::nothrow);
    if (!memory) return nullptr;
    return new (memory) morvane::host::ShaperMachine();
}
