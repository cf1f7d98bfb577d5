// The host's side of the machine inside the LV2 plugin: the callbacks object
// and the processing layer that Setup asks for, as small as the machine lets
// them be. The layer is part of the plugin instance, so ending it frees
// nothing; the machine's processing is reached through the layer's `machine`,
// which Setup fills in, as the host reaches it.
#pragma once

#include <cstdint>

#include "host/host_services.h"
#include "host/machine_object.h"

namespace morvane::lv2 {

using host::HostWord;

class PluginLayer final : public host::HostLayer {
public:
    PluginLayer() { machine = nullptr; }

    void MACHINE_CALL End(std::int32_t) override { machine = nullptr; }
    HostWord MACHINE_CALL Entry1(HostWord, HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry2(HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry3(HostWord, HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry4(HostWord, HostWord) override { return 0; }
    HostWord MACHINE_CALL Entry5(HostWord, HostWord, HostWord) override { return 0; }
    bool MACHINE_CALL Entry6(HostWord, HostWord, HostWord) override { return false; }
    bool MACHINE_CALL Entry7(HostWord, HostWord, HostWord, HostWord) override { return false; }
    void MACHINE_CALL Setup(HostWord) override {}
    void MACHINE_CALL Entry9(HostWord) override {}

    host::LayeredMachineBase& attached() const { return *static_cast<host::LayeredMachineBase*>(machine); }
};

class PluginCallbacks final : public host::HostCallbacks {
public:
    explicit PluginCallbacks(PluginLayer& layer) : layer_(layer) {}

    host::HostLayer* MACHINE_CALL GetLayer(std::int32_t, std::int32_t) override { return &layer_; }
    // The plugin makes no calls the secondary interface would serve.
    void MACHINE_CALL RegisterSecondaryInterface(host::SecondaryInterface*) override {}

private:
    PluginLayer& layer_;
};

}  // namespace morvane::lv2
