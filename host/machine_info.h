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

// Fields 10 and 15 (and the trailing zero) belong to the host and hold
// addresses in a host: they are one pointer wide, as the pointers are; every
// other field is 32-bit on every platform.
struct MachineInfo {
    std::int32_t hostField1;  // 2
    std::int32_t hostField2;  // 15
    std::int32_t hostFlags;   // 16: bit 4 only
    std::int32_t hostField4;
    std::int32_t hostField5;
    std::int32_t parameterCount;
    std::int32_t hostField7;
    const ParameterInfo* const* parameters;
    std::int32_t hostField9;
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
// The library's .def file names its two exports; marking them here too would
// export them from every file built with the machine inside, the plugins'
// among them.
#define MORVANE_EXPORT extern "C"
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
#elif defined(_WIN32) && defined(__x86_64__)
// The same records for a 64-bit host: addresses 8 bytes, at their natural
// alignment; the 32-bit integers stay 4.
static_assert(sizeof(morvane::host::ParameterInfo) == 48, "type, two text pointers, five 32-bit values");
static_assert(offsetof(morvane::host::ParameterInfo, name) == 8);
static_assert(offsetof(morvane::host::ParameterInfo, description) == 16);
static_assert(offsetof(morvane::host::ParameterInfo, minimum) == 24);
static_assert(offsetof(morvane::host::ParameterInfo, defaultValue) == 40);
static_assert(sizeof(morvane::host::MachineInfo) == 104, "fifteen fields and a trailing zero");
static_assert(offsetof(morvane::host::MachineInfo, parameterCount) == 20);
static_assert(offsetof(morvane::host::MachineInfo, hostField7) == 24);
static_assert(offsetof(morvane::host::MachineInfo, parameters) == 32);
static_assert(offsetof(morvane::host::MachineInfo, hostField9) == 40);
static_assert(offsetof(morvane::host::MachineInfo, hostField10) == 48);
static_assert(offsetof(morvane::host::MachineInfo, name) == 56);
static_assert(offsetof(morvane::host::MachineInfo, shortName) == 64);
static_assert(offsetof(morvane::host::MachineInfo, author) == 72);
static_assert(offsetof(morvane::host::MachineInfo, commands) == 80);
static_assert(offsetof(morvane::host::MachineInfo, hostField15) == 88);
static_assert(offsetof(morvane::host::MachineInfo, trailingZero) == 96);
#endif
