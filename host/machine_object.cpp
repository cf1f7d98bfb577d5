#include "host/machine_object.h"

#include <algorithm>
#include <new>

#include "host/about_box.h"
#include "host/process_mode.h"
#include "params/value_text.h"

namespace morvane::host {

// --- MachineBase: the neutral behaviour of every position ---------------------

MachineBase* MachineBase::Destroy(std::int32_t flags)
{
    MachineBase* self = this;
    // Every machine class is trivially destructible, so releasing the storage
    // ends the object.
    if (flags & 1) ::operator delete(self);
    return self;
}

void MachineBase::Setup(HostWord) {}
void MachineBase::ApplyParameters() {}
bool MachineBase::ForwardToLayer6(HostWord, HostWord, HostWord) { return false; }
bool MachineBase::ForwardToLayer7(HostWord, HostWord, HostWord, HostWord) { return false; }
void MachineBase::Reserved5() {}
void MachineBase::ForwardToLayer9(HostWord) {}
void MachineBase::Reserved7() {}
void MachineBase::RunCommand(std::int32_t) {}
void MachineBase::Reserved9(HostWord) {}
void MachineBase::Reserved10(HostWord) {}
bool MachineBase::Reserved11(HostWord) { return false; }
void MachineBase::Reserved12(HostWord, HostWord, HostWord) {}
void MachineBase::Reserved13(HostWord) {}
const char* MachineBase::ValueText(std::int32_t, std::int32_t) { return nullptr; }
std::int32_t MachineBase::Reserved15() { return 0; }
bool MachineBase::Reserved16(HostWord, HostWord, HostWord) { return false; }
void MachineBase::Reserved17() {}
std::int32_t MachineBase::Reserved18(HostWord) { return -1; }

// --- LayeredMachineBase: setup and the layer ---------------------------------

// A layer is ended once: a host may end the object with bit 0 clear and
// later again with it set.
MachineBase* LayeredMachineBase::Destroy(std::int32_t flags)
{
    if (layer) {
        layer->End(1);
        layer = nullptr;
    }
    return MachineBase::Destroy(flags);
}

void LayeredMachineBase::Setup(HostWord setupData)
{
    HostLayer* attached = callbacks->GetLayer(-1, -1);
    layer = attached;
    attached->machine = this;
    SecondaryInterface* secondary = GetSecondaryInterface();
    secondary->layer = layer;
    callbacks->RegisterSecondaryInterface(secondary);
    layer->Setup(setupData);
}

bool LayeredMachineBase::ForwardToLayer6(HostWord a, HostWord b, HostWord c) { return layer->Entry6(a, b, c); }

bool LayeredMachineBase::ForwardToLayer7(HostWord a, HostWord b, HostWord c, HostWord d)
{
    return layer->Entry7(a, b, c, d);
}

void LayeredMachineBase::ForwardToLayer9(HostWord a) { layer->Entry9(a); }

// --- ShaperMachine ------------------------------------------------------------

ShaperMachine::ShaperMachine() : LayeredMachineBase(&parameters)
{
    // Until the host writes it, the block says "no change" everywhere.
    std::fill(std::begin(parameters.bytes), std::end(parameters.bytes), params::kNoValue);
}

void ShaperMachine::ApplyParameters() { params::applyParameters(core, controls, parameters, timing->sampleRate); }

void ShaperMachine::RunCommand(std::int32_t index)
{
    if (index == 0) showMessageBox(kAboutText, kAboutCaption);
}

const char* ShaperMachine::ValueText(std::int32_t param, std::int32_t value) { return params::valueText(param, value); }

SecondaryInterface* ShaperMachine::GetSecondaryInterface() { return &secondary; }

void ShaperMachine::Reserved20(HostWord) {}

bool ShaperMachine::ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (mustProcess(core, mode, controls.bypass, result)) core.processMono(samples, count);
    return result;
}

bool ShaperMachine::ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (mustProcess(core, mode, controls.bypass, result)) core.processStereo(samples, count);
    return result;
}

void ShaperMachine::PrepareRate(HostWord) { params::prepareRate(core, controls, timing->sampleRate); }

void ShaperMachine::Reserved24(HostWord) {}

// None while bypassed (the buffer passes untouched), else the length of the
// ring this layout runs through.
std::int32_t ShaperMachine::latencyFrames(int channels) const
{
    if (controls.bypass != 0) return 0;
    return channels == 1 ? core.monoRing.delay : core.stereoRing.delay;
}

}  // namespace morvane::host
