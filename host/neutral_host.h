// The host's objects for a program that embeds the machine and is its host
// (the render tool, the LV2 plugin): a layer that keeps the machine's address
// for the processing calls and does nothing at the entries the machine
// forwards to it, and callbacks that hand out that one layer.
//
// The layer lives inside its owner, so ending it at Destroy frees nothing.
// The embedding program makes no calls of its own into the secondary
// interface, so registering it keeps nothing.
#pragma once

#include <cstdint>

#include "host/host_services.h"
#include "host/machine_object.h"

namespace morvane::host {

class NeutralLayer final : public HostLayer {
public:
    NeutralLayer() { machine = nullptr; }

    void MACHINE_CALL End(std::int32_t) override {}
    HostWord MACHINE_CALL Entry1(HostWord, HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry2(HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry3(HostWord, HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry4(HostWord, HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry5(HostWord, HostWord, HostWord) override { return 0; }
    bool MACHINE_CALL Entry6(HostWord, HostWord, HostWord) override { return false; }
    bool MACHINE_CALL Entry7(HostWord, HostWord, HostWord, HostWord) override { return false; }
    void MACHINE_CALL Setup(HostWord) override {}
    void MACHINE_CALL Entry9(HostWord) override {}

    // The machine as Setup handed it over, where the host's processing calls go.
    LayeredMachineBase& attached() const { return *static_cast<LayeredMachineBase*>(machine); }
};

class NeutralCallbacks final : public HostCallbacks {
public:
    explicit NeutralCallbacks(NeutralLayer& layer) : layer_(layer) {}

    HostLayer* MACHINE_CALL GetLayer(std::int32_t, std::int32_t) override { return &layer_; }
    void MACHINE_CALL RegisterSecondaryInterface(SecondaryInterface*) override {}

private:
    NeutralLayer& layer_;
};

}  // namespace morvane::host
