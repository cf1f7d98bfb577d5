// The render tool's side of the host: its own callbacks and processing layer,
// and a session that drives one machine through its table exactly as a host
// does: CreateMachine, the header fields, Setup, PrepareRate, ApplyParameters
// with all eleven bytes, the processing positions, Destroy(1).
//
// The processing calls go where the host's go: through the layer, which
// Setup gave the machine's address.
#pragma once

#include <array>
#include <cstdint>

#include "host/host_services.h"
#include "host/machine_object.h"
#include "params/host_timing.h"
#include "params/parameter_block.h"

namespace morvane::tools {

using ParameterBytes = std::array<std::uint8_t, params::kParameterCount>;

// A layer that keeps the machine's address for the processing calls and does
// nothing at the entries the machine forwards to it. It lives inside the
// session, so ending it at Destroy has nothing to free.
class OfflineLayer final : public host::HostLayer {
public:
    OfflineLayer() { machine = nullptr; }

    void MACHINE_CALL End(std::int32_t flags) override;
    host::HostWord MACHINE_CALL Entry1(host::HostWord a, host::HostWord b) override;
    host::HostWord MACHINE_CALL Entry2(host::HostWord a) override;
    host::HostWord MACHINE_CALL Entry3(host::HostWord a, host::HostWord b) override;
    host::HostWord MACHINE_CALL Entry4(host::HostWord a, host::HostWord b) override;
    host::HostWord MACHINE_CALL Entry5(host::HostWord a, host::HostWord b, host::HostWord c) override;
    bool MACHINE_CALL Entry6(host::HostWord a, host::HostWord b, host::HostWord c) override;
    bool MACHINE_CALL Entry7(host::HostWord a, host::HostWord b, host::HostWord c, host::HostWord d) override;
    void MACHINE_CALL Setup(host::HostWord setupData) override;
    void MACHINE_CALL Entry9(host::HostWord a) override;
};

// Hands out the one layer. The tool makes no calls of its own into the
// secondary interface, so registering it keeps nothing.
class OfflineCallbacks final : public host::HostCallbacks {
public:
    explicit OfflineCallbacks(OfflineLayer& layer) : layer_(layer) {}

    host::HostLayer* MACHINE_CALL GetLayer(std::int32_t a, std::int32_t b) override;
    void MACHINE_CALL RegisterSecondaryInterface(host::SecondaryInterface* secondary) override;

private:
    OfflineLayer& layer_;
};

// One machine, set up at `sampleRate` with `bytes` applied, destroyed with the
// session. Throws ToolError when the machine cannot be created.
class MachineSession {
public:
    MachineSession(std::int32_t sampleRate, const ParameterBytes& bytes);
    ~MachineSession();
    MachineSession(const MachineSession&) = delete;
    MachineSession& operator=(const MachineSession&) = delete;

    // Processes `frames` frames of `channels` (1 or 2) interleaved samples in
    // place, in host calls of at most `callFrames` frames each.
    void process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames);
    // The machine's own text for `value` of `param`, or null where it has none.
    const char* valueText(int param, int value);

private:
    host::LayeredMachineBase& reachedThroughLayer();

    params::HostTiming timing_;
    OfflineLayer layer_;
    OfflineCallbacks callbacks_{layer_};
    host::MachineBase* machine_;
};

// The frames by which the machine delays audio with `bytes` at `sampleRate`,
// measured as a host measures it: one impulse through a fresh machine. With
// any settings the machine only scales each delayed sample, so the impulse
// comes out alone, that many frames late.
std::int64_t measureLatency(std::int32_t sampleRate, const ParameterBytes& bytes, int channels);

}  // namespace morvane::tools
