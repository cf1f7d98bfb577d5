// Writes the native build's outputs for the shared audio scenarios and
// value-text cases, through the machine as the host drives it, into the file
// named on the command line. The Windows test host compares its library's
// outputs with these.
#include <cstdio>
#include <string>

#include "host/in_process_host.h"
#include "testing/audio_scenarios.h"

namespace {

using namespace morvane;

// The in-process host in the shape the scenarios drive.
class ReferenceMachine {
public:
    void prepare(std::int32_t rate)
    {
        host_.setRate(rate);
        host_.prepareRate();
    }
    void apply(const testing::ParameterBytes& bytes) { host_.applyAll(bytes); }
    void process(bool stereo, float* samples, int frames) { host_.process(stereo ? 2 : 1, samples, frames); }
    const char* valueText(std::int32_t param, std::int32_t value) { return host_.valueText(param, value); }

private:
    host::InProcessHost host_{44100};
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
        ReferenceMachine machine;
        testing::runScenario(s, machine, buffer);
        reference.outputs.push_back(std::move(buffer));
    }
    ReferenceMachine machine;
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
