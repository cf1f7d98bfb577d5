// What each plugin format's wrapper costs beside the engine: stereo drums
// with shaping on (Attack 110, Release 30) in calls of 256, 32 and 8 frames,
// through the engine called alone on interleaved audio ("core"), and through the
// LV2, CLAP and VST3 plugins loaded from their built files, each called as
// its hosts call it (planar buffers, the meters written back). "cost lv2" is
// the LV2 plugin's time per frame over the core's, in the same run. The
// plugins' processor with every control gliding, and with its own stages
// on, each against itself held still at the defaults.
#include <lv2/core/lv2.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/shaper_engine.h"
#include "lv2/port_layout.h"
#include "plugin/parameter_texts.h"
#include "plugin/plugin_processor.h"
#include "plugin/settings_state.h"
#include "plugin/variants.h"
#include "testing/clap_plugin_host.h"
#include "testing/parameter_bytes.h"
#include "testing/plugin_reference.h"
#include "testing/test_signals.h"
#include "testing/vst3_plugin_host.h"

namespace morvane::bench {

namespace {

constexpr int kRate = 44100;
// Every call length must divide this number, because the run() loops step by whole calls and do
// not shorten the last one. 2048 frames make 8 calls of 256, 64 of 32 or 256 of 8.
constexpr int kRunFrames = 2048;  // per run of each form, in calls of the benchmark's length

// One form's input and output, planar and interleaved, refilled before each run.
struct Buffers {
    // Each form owns a copy of the same four seconds and moves through it at the same pace, so in
    // any one iteration all the forms shape the same audio. Copying planar into out only gives it
    // the right size.
    Buffers()
    {
        const std::vector<float> left = testing::drumLike(4 * kRate);
        const std::vector<float> right = testing::drumLike(4 * kRate, 8820, 3);
        source = {left, right};
        planar = {std::vector<float>(kRunFrames), std::vector<float>(kRunFrames)};
        out = planar;
        interleaved.resize(2 * kRunFrames);
    }

    // The next stretch of the source, so that every run shapes new audio.
    void next()
    {
        // Rewinds when less than a full run is left. The source has 176400 frames a channel, so 86
        // runs end at 176128 and the next one starts again at 0, leaving the last 272 frames
        // unplayed.
        if (at + kRunFrames > source[0].size()) at = 0;
        for (int i = 0; i < kRunFrames; ++i) {
            planar[0][i] = source[0][at + i];
            planar[1][i] = source[1][at + i];
            interleaved[2 * i] = planar[0][i];
            interleaved[2 * i + 1] = planar[1][i];
        }
        at += kRunFrames;
    }

    std::vector<std::vector<float>> source, planar, out;
    std::vector<float> interleaved;
    std::size_t at = 0;
};

struct CoreForm {
    explicit CoreForm(int frames) : frames(frames) { engine.start(testing::kShapingBytes, kRate); }
    void run()
    {
        for (int done = 0; done < kRunFrames; done += frames)
            engine.processStereo(buffers.interleaved.data() + 2 * done, frames);
    }
    int frames;
    engine::ShaperEngine engine;
    Buffers buffers;
};

struct Lv2Form {
    explicit Lv2Form(int frames) : frames(frames)
    {
        void* module = testing::loadModule(MORVANE_LV2_PLUGIN);
        auto entry =
            reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(testing::moduleSymbol(module, "lv2_descriptor"));
        descriptor = entry(0);
        handle = descriptor->instantiate(descriptor, kRate, "", nullptr);
        for (int i = 0; i < params::kParameterCount; ++i) {
            controls[i] = testing::kShapingBytes[i];
            descriptor->connect_port(handle, lv2::firstControlPort(plugin::kStereo) + i, &controls[i]);
        }
        descriptor->connect_port(handle, lv2::latencyPort(plugin::kStereo), &latency);
        descriptor->connect_port(handle, lv2::liftPort(plugin::kStereo), &lift);
        descriptor->connect_port(handle, lv2::cutPort(plugin::kStereo), &cut);
        descriptor->activate(handle);
    }
    ~Lv2Form() { descriptor->cleanup(handle); }
    void run()
    {
        for (int done = 0; done < kRunFrames; done += frames) {
            for (std::uint32_t ch = 0; ch < 2; ++ch) {
                descriptor->connect_port(handle, ch, buffers.planar[ch].data() + done);
                descriptor->connect_port(handle, 2 + ch, buffers.out[ch].data() + done);
            }
            descriptor->run(handle, std::uint32_t(frames));
        }
    }
    int frames;
    const LV2_Descriptor* descriptor;
    LV2_Handle handle;
    float controls[params::kParameterCount];
    float latency = 0, lift = 0, cut = 0;
    Buffers buffers;
};

std::vector<testing::ParamEvent> shapingEvents()
{
    std::vector<testing::ParamEvent> events;
    for (int i = 0; i < params::kParameterCount; ++i)
        events.push_back({0, std::uint32_t(i), double(testing::kShapingBytes[i])});
    return events;
}

struct ClapForm {
    explicit ClapForm(int frames) : frames(frames)
    {
        // The settings go in before activation and outside the timed part, so process() can be
        // given an empty event list.
        plugin.flush(shapingEvents());
        plugin.activate(kRate, std::uint32_t(frames));
    }
    void run()
    {
        for (int done = 0; done < kRunFrames; done += frames) {
            for (int ch = 0; ch < 2; ++ch) {
                // inBuffer and outBuffer point at these two arrays, so changing the entries is
                // enough to move the call to its next stretch.
                in[ch] = buffers.planar[ch].data() + done;
                out[ch] = buffers.out[ch].data() + done;
            }
            call.frames_count = std::uint32_t(frames);
            plugin.plugin()->process(plugin.plugin(), &call);
        }
    }
    int frames;
    testing::ClapInstance plugin{"kv.morvane2"};
    Buffers buffers;
    float* in[2] = {};
    float* out[2] = {};
    clap_audio_buffer_t inBuffer{in, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuffer{out, nullptr, 2, 0, 0};
    const testing::EventList noEvents{{}};
    // Accepts each event the plugin sends and drops it, so nothing piles up between calls.
    clap_output_events_t sink{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    // Members are initialised in the order of declaration, so noEvents must stay above this line,
    // which calls its list(). The call also points into this object, so a copy would still use the
    // original's buffers.
    clap_process_t call{-1, 0, nullptr, &inBuffer, &outBuffer, 1, 1, noEvents.list(), &sink};
};

struct Vst3Form {
    explicit Vst3Form(int frames) : frames(frames)
    {
        plugin.setState(testing::releasedState(testing::kShapingBytes));
        plugin.activate(kRate, frames);
    }
    void run()
    {
        for (int done = 0; done < kRunFrames; done += frames) {
            for (int ch = 0; ch < 2; ++ch) {
                in[ch] = buffers.planar[ch].data() + done;
                out[ch] = buffers.out[ch].data() + done;
            }
            for (auto& q : sent.queues) q->points.clear();
            data.nframes = frames;
            v3_cpp_obj(plugin.processor)->process(plugin.processor, &data);
        }
    }
    int frames;
    static constexpr v3_tuid kStereoClass = V3_ID(0xBB60527B, 0x1E5A43B3, 0x88955ACC, 0x6CDC6587);
    testing::Vst3Instance plugin{kStereoClass, 2};
    Buffers buffers;
    float* in[2] = {};
    float* out[2] = {};
    v3_audio_bus_buffers inBus{2, 0, {in}};
    v3_audio_bus_buffers outBus{2, 0, {out}};
    testing::ParamChanges sent;
    v3_process_data data = testing::processData(&inBus, &outBus, nullptr, sent.handle());
};

// A plugin control set to a quantity in its row's unit (Hz, a step).
struct Setting {
    int index;
    double quantity;
};

// The plugins' processor with its controls held at the shaping settings
// (and any settings of the plugins' own controls), or gliding all the time:
// every run sets every control somewhere else, so that each of them is on
// its way through every call.
struct ProcessorForm {
    ProcessorForm(int frames, bool gliding, const std::vector<Setting>& settings = {})
        : frames(frames), gliding(gliding)
    {
        for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
            values[i] = testing::pluginValues(testing::kShapingBytes)[i];
            controls[i] = &values[i];
        }
        for (const Setting& s : settings) values[s.index] = float(plugin::valueOfQuantity(s.index, s.quantity));
        processor.activate();
    }
    void run()
    {
        if (gliding) {
            flip = !flip;
            for (int i = 0; i < params::kParameterCount; ++i)
                if (i != params::kBypass && i != params::kDelay) values[i] = testing::kShapingBytes[i] + (flip ? 9 : 0);
        }
        for (int done = 0; done < kRunFrames; done += frames) {
            const float* in[2] = {buffers.planar[0].data() + done, buffers.planar[1].data() + done};
            float* out[2] = {buffers.out[0].data() + done, buffers.out[1].data() + done};
            processor.applyControls(controls);
            processor.run(in, out, std::uint32_t(frames));
            processor.publishMeters();
        }
    }
    int frames;
    bool gliding;
    bool flip = false;
    float values[plugin::kPluginParameterCount];
    const float* controls[plugin::kPluginParameterCount];
    plugin::PluginProcessor processor{2, kRate};
    Buffers buffers;
};

// F needs a buffers member and a run(). Both functions share ownership of f, so the instance lives
// as long as the form and keeps its state from one iteration to the next.
template <class F>
Form formOf(const char* name, std::shared_ptr<F> f)
{
    return {name, [f] { f->buffers.next(); }, [f] { f->run(); }};
}

}  // namespace

void registerPluginBenchmarks()
{
    for (int frames : {256, 32, 8}) {
        const std::string name = "Stereo/shaping/formats/" + std::to_string(frames) + " frames";
        benchmark::RegisterBenchmark(name.c_str(), [frames](benchmark::State& state) {
            std::vector<Form> forms = {
                formOf("core", std::make_shared<CoreForm>(frames)), formOf("lv2", std::make_shared<Lv2Form>(frames)),
                formOf("clap", std::make_shared<ClapForm>(frames)), formOf("vst3", std::make_shared<Vst3Form>(frames))};
            timeForms(state, forms, kRunFrames, Against::cost);
        });
    }
    // Every control but Bypass and Delay (whose fades are the same gain path
    // and the ring's copy) gliding, against the controls held still.
    for (int frames : {256, 32}) {
        const std::string name = "Stereo/shaping/glides/" + std::to_string(frames) + " frames";
        benchmark::RegisterBenchmark(name.c_str(), [frames](benchmark::State& state) {
            std::vector<Form> forms = {formOf("still", std::make_shared<ProcessorForm>(frames, false)),
                                       formOf("gliding", std::make_shared<ProcessorForm>(frames, true))};
            timeForms(state, forms, kRunFrames, Against::cost);
        });
    }
    // The plugins' own controls at their defaults ("defaults") against the
    // detector filter on (80 Hz and 5 kHz, Linked) and the two other stereo
    // modes.
    for (int frames : {256, 32}) {
        const std::string name = "Stereo/shaping/stages/" + std::to_string(frames) + " frames";
        benchmark::RegisterBenchmark(name.c_str(), [frames](benchmark::State& state) {
            auto with = [frames](const char* form, const std::vector<Setting>& settings) {
                return formOf(form, std::make_shared<ProcessorForm>(frames, false, settings));
            };
            const double unlinked = double(engine::StereoMode::kUnlinked);
            const double midSide = double(engine::StereoMode::kMidSide);
            std::vector<Form> forms = {
                with("defaults", {}),
                with("filter", {{plugin::kDetectorHighPass, 80.0}, {plugin::kDetectorLowPass, 5000.0}}),
                with("unlinked", {{plugin::kStereoMode, unlinked}}),
                with("mid/side", {{plugin::kStereoMode, midSide}})};
            timeForms(state, forms, kRunFrames, Against::cost);
        });
    }
}

}  // namespace morvane::bench
