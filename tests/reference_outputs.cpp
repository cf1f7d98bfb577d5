// Writes the native build's outputs for the shared audio scenarios and
// value-text cases, through the machine as the host drives it, into the file
// named on the command line. The Windows test host compares its library's
// outputs with these.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio_scenarios.h"
#include "host/machine_info.h"
#include "host/machine_object.h"

namespace {

using namespace morvane;

class NativeMachine {
public:
    NativeMachine() : machine_(static_cast<host::ShaperMachine*>(CreateMachine())) { machine_->timing = &timing_; }
    ~NativeMachine() { machine_->Destroy(1); }
    NativeMachine(const NativeMachine&) = delete;
    NativeMachine& operator=(const NativeMachine&) = delete;

    void prepare(std::int32_t rate)
    {
        timing_.sampleRate = rate;
        machine_->PrepareRate(0);
    }
    void apply(const testing::ParameterBytes& bytes)
    {
        std::memcpy(machine_->parameterBlock->bytes, bytes, sizeof bytes);
        machine_->ApplyParameters();
    }
    void process(bool stereo, float* samples, int frames)
    {
        stereo ? machine_->ProcessStereoBlock(samples, frames, dsp::kModeProcess)
               : machine_->ProcessMonoBlock(samples, frames, dsp::kModeProcess);
    }
    const char* valueText(std::int32_t param, std::int32_t value) { return machine_->ValueText(param, value); }

private:
    params::HostTiming timing_{0, 0, 44100};
    host::ShaperMachine* machine_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }
    testing::ReferenceOutputs reference;
    for (const testing::AudioScenario& s : testing::audioScenarios()) {
        std::vector<float> buffer = testing::scenarioInput(s);
        reference.inputs.push_back(buffer);
        NativeMachine machine;
        testing::runScenario(s, machine, buffer);
        reference.outputs.push_back(std::move(buffer));
    }
    NativeMachine machine;
    for (const auto& [param, value] : testing::valueTextCases()) {
        const char* text = machine.valueText(param, value);
        reference.texts.push_back(text ? std::optional<std::string>(text) : std::nullopt);
    }
    if (!testing::writeReferenceOutputs(argv[1], reference)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
