// The constant description of the machine that the host reads through
// GetInfo, and the library's two exported entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/calling_convention.h"
#include "params/parameter_block.h"

namespace morvane::host {

class MachineBase;

enum ParameterType : std::int32_t {
    kSwitchParameter = 1,
    kByteParameter = 2,
};

struct ParameterInfo {
    std::int32_t type;
    const char* name;
    const char* description;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t noValue;
    std::int32_t flags;
    std::int32_t defaultValue;
};

struct MachineInfo {
    std::int32_t hostField1;  // 2
    std::int32_t hostField2;  // 15
    std::int32_t hostFlags;   // 16: bit 4 only
    HostWord hostField4;
    HostWord hostField5;
    std::int32_t parameterCount;
    HostWord hostField7;
    const ParameterInfo* const* parameters;
    HostWord hostField9;
    HostWord hostField10;
    const char* name;
    const char* shortName;
    const char* author;
    const char* commands;
    HostWord hostField15;
    HostWord trailingZero;  // a sixteenth zero, for hosts that read one more field
};

extern const MachineInfo kMachineInfo;

}  // namespace morvane::host

#if defined(_WIN32)
#define MORVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define MORVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The same constant record every time, before, between and after machines.
MORVANE_EXPORT const morvane::host::MachineInfo* GetInfo();
// A new machine, or null when memory for it cannot be obtained. The host owns
// it and ends it through its position 0.
MORVANE_EXPORT morvane::host::MachineBase* CreateMachine();

#if defined(_WIN32) && defined(__i386__)
static_assert(sizeof(morvane::host::ParameterInfo) == 32, "eight 32-bit fields");
static_assert(sizeof(morvane::host::MachineInfo) == 64, "fifteen 32-bit fields and a trailing zero");
static_assert(offsetof(morvane::host::MachineInfo, parameterCount) == 20);
static_assert(offsetof(morvane::host::MachineInfo, parameters) == 28);
static_assert(offsetof(morvane::host::MachineInfo, name) == 40);
static_assert(offsetof(morvane::host::MachineInfo, commands) == 52);
static_assert(offsetof(morvane::host::ParameterInfo, defaultValue) == 28);
#endif
