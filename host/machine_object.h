// The machine object the host drives through its table of operations.
//
// Three classes in single inheritance build the table position by position:
//   MachineBase         0..18, a neutral behaviour at each position
//   LayeredMachineBase  routes setup and processing through the host's layer
//                       (replaces 0, 1, 3, 4, 6) and declares 19..24
//   ShaperMachine       the effect (supplies 19..24, replaces 2, 8, 14)
// Position 0 ends the object. It is an ordinary operation, not a destructor:
// a virtual destructor would put compiler-specific entries in the table, so
// none is declared anywhere here.
//
// The host-visible header is the first six fields of MachineBase, in order.
//
// Each position of the host's tables (here, host_services.h and
// secondary_interface.h) is tagged with when the host calls it:
//   [set-up] outside the processing sequence: creating, setting up, ending,
//            the host's user interface; it may wait (the About box does)
//   [audio]  in the host's processing sequence, between processing calls:
//            nothing it reaches allocates, locks, logs or waits
//   [any]    at any time
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/shaper_engine.h"
#include "host/host_services.h"
#include "host/host_timing.h"
#include "host/secondary_interface.h"
#include "params/parameter_block.h"

namespace morvane::host {

class MachineBase {
public:
    // 0 [set-up]: ends the object; bit 0 of `flags` also releases its memory.
    // Returns the object's address.
    virtual MachineBase* MACHINE_CALL Destroy(std::int32_t flags);
    virtual void MACHINE_CALL Setup(HostWord setupData);                                        // 1 [set-up]
    virtual void MACHINE_CALL ApplyParameters();                                                // 2 [audio]
    virtual bool MACHINE_CALL ForwardToLayer6(HostWord a, HostWord b, HostWord c);              // 3 [any]: false
    virtual bool MACHINE_CALL ForwardToLayer7(HostWord a, HostWord b, HostWord c, HostWord d);  // 4 [any]: false
    virtual void MACHINE_CALL Reserved5();                                                      // 5 [any]
    virtual void MACHINE_CALL ForwardToLayer9(HostWord a);                                      // 6 [any]
    virtual void MACHINE_CALL Reserved7();                                                      // 7 [any]
    virtual void MACHINE_CALL RunCommand(std::int32_t index);                                   // 8 [set-up]
    virtual void MACHINE_CALL Reserved9(HostWord a);                                            // 9 [any]
    virtual void MACHINE_CALL Reserved10(HostWord a);                                           // 10 [any]
    virtual bool MACHINE_CALL Reserved11(HostWord a);                                           // 11 [any]: false
    virtual void MACHINE_CALL Reserved12(HostWord a, HostWord b, HostWord c);                   // 12 [any]
    virtual void MACHINE_CALL Reserved13(HostWord a);                                           // 13 [any]
    virtual const char* MACHINE_CALL ValueText(std::int32_t param, std::int32_t value);         // 14 [any]: null
    virtual std::int32_t MACHINE_CALL Reserved15();                                             // 15 [any]: 0
    virtual bool MACHINE_CALL Reserved16(HostWord a, HostWord b, HostWord c);                   // 16 [any]: false
    virtual void MACHINE_CALL Reserved17();                                                     // 17 [any]
    virtual std::int32_t MACHINE_CALL Reserved18(HostWord a);                                   // 18 [any]: -1

    params::ParameterBlock* parameterBlock;  // where the host writes parameter bytes
    HostWord hostFields[2] = {};             // the host's own; never read here
    const HostTiming* timing = nullptr;
    HostCallbacks* callbacks = nullptr;

protected:
    explicit MachineBase(params::ParameterBlock* block) : parameterBlock(block) {}
};

class LayeredMachineBase : public MachineBase {
public:
    MachineBase* MACHINE_CALL Destroy(std::int32_t flags) override;
    void MACHINE_CALL Setup(HostWord setupData) override;
    bool MACHINE_CALL ForwardToLayer6(HostWord a, HostWord b, HostWord c) override;
    bool MACHINE_CALL ForwardToLayer7(HostWord a, HostWord b, HostWord c, HostWord d) override;
    void MACHINE_CALL ForwardToLayer9(HostWord a) override;

    virtual SecondaryInterface* MACHINE_CALL GetSecondaryInterface() = 0;  // 19 [any]
    virtual void MACHINE_CALL Reserved20(HostWord a) = 0;                  // 20 [any]
    virtual bool MACHINE_CALL ProcessMonoBlock(float* samples, std::int32_t count,
                                               std::int32_t mode) = 0;  // 21 [audio]
    virtual bool MACHINE_CALL ProcessStereoBlock(float* samples, std::int32_t count,
                                                 std::int32_t mode) = 0;  // 22 [audio]
    virtual void MACHINE_CALL PrepareRate(HostWord unused) = 0;           // 23 [audio]
    virtual void MACHINE_CALL Reserved24(HostWord a) = 0;                 // 24 [any]

    HostLayer* layer = nullptr;  // owned from Setup on

protected:
    using MachineBase::MachineBase;
};

// The shaper owns nothing outside the object, so ending it is the layered
// part's Destroy. The positions hand their work to the engine.
class ShaperMachine final : public LayeredMachineBase {
public:
    ShaperMachine();

    void MACHINE_CALL ApplyParameters() override;
    void MACHINE_CALL RunCommand(std::int32_t index) override;
    const char* MACHINE_CALL ValueText(std::int32_t param, std::int32_t value) override;

    SecondaryInterface* MACHINE_CALL GetSecondaryInterface() override;
    void MACHINE_CALL Reserved20(HostWord a) override;
    bool MACHINE_CALL ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode) override;
    bool MACHINE_CALL ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode) override;
    void MACHINE_CALL PrepareRate(HostWord unused) override;
    void MACHINE_CALL Reserved24(HostWord a) override;

    SecondaryInterface secondary;
    engine::ShaperEngine engine;
    params::ParameterBlock parameters;
};

// Table positions the host relies on, for callers that reach the machine by
// position rather than by name.
enum MachinePosition : int {
    kDestroy = 0,
    kSetup = 1,
    kApplyParameters = 2,
    kRunCommand = 8,
    kValueText = 14,
    kGetSecondaryInterface = 19,
    kProcessMonoBlock = 21,
    kProcessStereoBlock = 22,
    kPrepareRate = 23,
    kMachinePositions = 25,
};

inline constexpr int kSecondaryPositions = 42;

}  // namespace morvane::host

#if defined(_WIN32) && defined(__i386__)
// The header the host reads, on the host's platform.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(morvane::host::MachineBase, parameterBlock) == 4);
static_assert(offsetof(morvane::host::MachineBase, hostFields) == 8);
static_assert(offsetof(morvane::host::MachineBase, timing) == 16);
static_assert(offsetof(morvane::host::MachineBase, callbacks) == 20);
static_assert(offsetof(morvane::host::LayeredMachineBase, layer) == 24);
static_assert(offsetof(morvane::host::HostLayer, machine) == 4);
static_assert(offsetof(morvane::host::SecondaryInterface, layer) == 4);
static_assert(offsetof(morvane::host::HostTiming, sampleRate) == 8);
#pragma GCC diagnostic pop
#elif defined(_WIN32) && defined(__x86_64__)
// The same header on a 64-bit host's platform: every field one pointer wide.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(morvane::host::MachineBase, parameterBlock) == 8);
static_assert(offsetof(morvane::host::MachineBase, hostFields) == 16);
static_assert(sizeof(morvane::host::MachineBase::hostFields) == 16);
static_assert(offsetof(morvane::host::MachineBase, timing) == 32);
static_assert(offsetof(morvane::host::MachineBase, callbacks) == 40);
static_assert(offsetof(morvane::host::LayeredMachineBase, layer) == 48);
static_assert(offsetof(morvane::host::HostLayer, machine) == 8);
static_assert(offsetof(morvane::host::SecondaryInterface, layer) == 8);
static_assert(offsetof(morvane::host::HostTiming, sampleRate) == 8);
#pragma GCC diagnostic pop
#endif
