// Audio scenarios and value-text cases that every build runs the same way,
// and the file in which the native build hands its results to the Windows
// test host: the native outputs are the yardstick for the 32-bit library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "params/parameter_block.h"
#include "params/value_text.h"
#include "test_signals.h"

namespace morvane::testing {

using params::ParameterBytes;

inline constexpr ParameterBytes kExtremeBytes = {128, 0, 128, 0, 0, 128, 0, 128, 0, 128, 128};
// Written halfway through a run: 255 leaves a parameter as it is.
inline constexpr ParameterBytes kHalfwayChange = {40, 255, 90, 20, 255, 100, 255, 30, 70, 255, 60};

struct AudioScenario {
    const char* name;
    bool stereo;
    std::int32_t rate;
    const ParameterBytes* bytes;    // applied after PrepareRate
    const ParameterBytes* halfway;  // applied once half the frames are done, or null
    std::vector<int> callFrames;    // call sizes in frames, repeated until the signal ends
};

inline constexpr int kScenarioFrames = 44100;

inline std::vector<AudioScenario> audioScenarios()
{
    const std::vector<int> oddCalls = {1, 31, 33, 100, 7, 2048, 517, 64, 3};
    return {
        {"mono defaults", false, 44100, &kDefaultBytes, nullptr, {512}},
        {"mono attack 110 release 30", false, 44100, &kShapingBytes, nullptr, oddCalls},
        {"mono extremes", false, 44100, &kExtremeBytes, nullptr, {256, 1}},
        {"stereo defaults", true, 44100, &kDefaultBytes, nullptr, {441}},
        {"stereo attack 110 release 30", true, 44100, &kShapingBytes, nullptr, oddCalls},
        {"stereo at 48 kHz, attack 110 release 30", true, 48000, &kShapingBytes, nullptr, {1000, 3}},
        {"stereo, settings changed halfway", true, 44100, &kShapingBytes, &kHalfwayChange, oddCalls},
    };
}

// A drum-like signal; stereo puts quiet noise on the right.
inline std::vector<float> scenarioInput(const AudioScenario& s)
{
    const std::vector<float> left = drumLike(kScenarioFrames);
    return s.stereo ? interleave(left, noise(kScenarioFrames, 0.3f, 99)) : left;
}

// Drives `machine` through `s` over `buffer` (processed in place). The
// machine offers prepare(rate), apply(bytes) and process(stereo, samples,
// frames), each as the host makes that call.
template <typename Machine>
void runScenario(const AudioScenario& s, Machine& machine, std::vector<float>& buffer)
{
    machine.prepare(s.rate);
    machine.apply(*s.bytes);
    const int width = s.stereo ? 2 : 1;
    const int frames = int(buffer.size()) / width;
    bool changed = false;
    std::size_t call = 0;
    for (int done = 0; done < frames;) {
        if (s.halfway && !changed && done >= frames / 2) {
            machine.apply(*s.halfway);
            changed = true;
        }
        const int n = std::min(s.callFrames[call++ % s.callFrames.size()], frames - done);
        machine.process(s.stereo, buffer.data() + done * width, n);
        done += n;
    }
}

// Every parameter index and one either side, over the values the host sends
// and a few beyond.
inline std::vector<std::pair<std::int32_t, std::int32_t>> valueTextCases()
{
    std::vector<std::pair<std::int32_t, std::int32_t>> cases;
    for (std::int32_t param = -1; param <= params::kParameterCount; ++param) {
        for (std::int32_t value = -1; value <= 129; ++value) cases.emplace_back(param, value);
        for (std::int32_t value : {255, 1000, -100000}) cases.emplace_back(param, value);
    }
    return cases;
}

// What a build produced: per scenario the input and the output samples, and
// per value-text case the text (none where the machine gives null).
struct ReferenceOutputs {
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<std::optional<std::string>> texts;
};

// The file: a magic line, then per scenario a sample count, the input and the
// output; then per text case a presence byte and a zero-padded text.
inline constexpr char kReferenceMagic[] = "morvane2 native outputs 1\n";

inline bool writeReferenceOutputs(const char* path, const ReferenceOutputs& r)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fwrite(kReferenceMagic, 1, sizeof kReferenceMagic, f);
    for (std::size_t i = 0; i < r.inputs.size(); ++i) {
        const std::uint32_t count = std::uint32_t(r.inputs[i].size());
        std::fwrite(&count, sizeof count, 1, f);
        std::fwrite(r.inputs[i].data(), sizeof(float), count, f);
        std::fwrite(r.outputs[i].data(), sizeof(float), count, f);
    }
    for (const std::optional<std::string>& text : r.texts) {
        char field[params::kTextCapacity] = {};
        const std::uint8_t present = text.has_value();
        if (present) text->copy(field, sizeof field - 1);
        std::fwrite(&present, 1, 1, f);
        std::fwrite(field, 1, sizeof field, f);
    }
    return std::fclose(f) == 0;
}

inline std::optional<ReferenceOutputs> readReferenceOutputs(const char* path, std::size_t scenarios,
                                                            std::size_t textCases)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::nullopt;
    ReferenceOutputs r;
    char magic[sizeof kReferenceMagic] = {};
    bool ok = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
              std::equal(magic, magic + sizeof magic, kReferenceMagic);
    for (std::size_t i = 0; ok && i < scenarios; ++i) {
        std::uint32_t count = 0;
        ok = std::fread(&count, sizeof count, 1, f) == 1 && count <= 2u * kScenarioFrames;
        std::vector<float> input(ok ? count : 0), output(ok ? count : 0);
        ok = ok && std::fread(input.data(), sizeof(float), count, f) == count &&
             std::fread(output.data(), sizeof(float), count, f) == count;
        r.inputs.push_back(std::move(input));
        r.outputs.push_back(std::move(output));
    }
    for (std::size_t i = 0; ok && i < textCases; ++i) {
        std::uint8_t present = 0;
        char field[params::kTextCapacity] = {};
        ok = std::fread(&present, 1, 1, f) == 1 && std::fread(field, 1, sizeof field, f) == sizeof field;
        r.texts.push_back(present
                              ? std::optional<std::string>(std::string(field, std::find(field, std::end(field), '\0')))
                              : std::nullopt);
    }
    ok = ok && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!ok) return std::nullopt;
    return r;
}

}  // namespace morvane::testing
