/*
 * Builds the constant description a host reads, and creates machines. Each parameter description
 * becomes a ParameterInfo, a second table collects their addresses, and kMachineInfo points to
 * that table, so GetInfo only returns an address.
 */
#include "host/machine_info.h"

#include <array>
#include <new>
#include <type_traits>
#include <utility>

#include "host/machine_object.h"
#include "params/parameter_description.h"

namespace morvane::host {

namespace {

constexpr std::int32_t kParameterFlags = 2;

constexpr ParameterInfo infoOf(const params::ParameterDescription& p)
{
    return {p.isSwitch ? kSwitchParameter : kByteParameter,
            p.name,
            p.description,
            p.minimum,
            p.maximum,
            params::kNoValue,
            kParameterFlags,
            p.defaultValue};
}

// Expands the indices 0, 1, 2 and so on into one record each, so a record's position equals its
// parameter's index in kParameters.
template <std::size_t... kIndex>
constexpr std::array<ParameterInfo, sizeof...(kIndex)> infosOf(std::index_sequence<kIndex...>)
{
    return {infoOf(params::kParameters[kIndex])...};
}

constexpr std::array<ParameterInfo, params::kParameterCount> kParameterInfos =
    infosOf(std::make_index_sequence<params::kParameterCount>());

// MachineInfo wants a table of pointers, not the records themselves; the addresses stay valid
// because kParameterInfos is static.
template <std::size_t... kIndex>
constexpr std::array<const ParameterInfo*, sizeof...(kIndex)> addressesOf(std::index_sequence<kIndex...>)
{
    return {&kParameterInfos[kIndex]...};
}

constexpr std::array<const ParameterInfo*, params::kParameterCount> kParameterTable =
    addressesOf(std::make_index_sequence<params::kParameterCount>());

// Releasing a machine's storage without a destructor call is only sound
// while no machine class has one to run.
static_assert(std::is_trivially_destructible_v<ShaperMachine>);

}  // namespace

// Values are matched to MachineInfo's fields by order alone. Being constinit, the record is
// complete before any run-time initialisation.
constinit const MachineInfo kMachineInfo = {
    2,
    15,
    16,
    0,
    0,
    params::kParameterCount,
    0,
    kParameterTable.data(),
    0,
    0,
    params::kProductName,
    params::kProductShortName,
    params::kAuthor,
    "About kv morvane2...",
    0,
    0,
};

}  // namespace morvane::host

const morvane::host::MachineInfo* GetInfo() { return &morvane::host::kMachineInfo; }

morvane::host::MachineBase* CreateMachine()
{
    // Storage comes from the global operator new because Destroy returns it with the global
    // operator delete; nothrow turns exhausted memory into null instead of an exception.
    void* memory = ::operator new(sizeof(morvane::host::ShaperMachine), std::nothrow);
    if (!memory) return nullptr;
    return new (memory) morvane::host::ShaperMachine();
}
