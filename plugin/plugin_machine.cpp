#include "plugin/plugin_machine.h"

#include <algorithm>
#include <cstring>

namespace morvane::plugin {

namespace {

std::int32_t callAt(std::uint32_t done, std::uint32_t frames)
{
    return static_cast<std::int32_t>(std::min(frames - done, kCallFrames));
}

}  // namespace

PluginMachine::PluginMachine(int channels, std::int32_t sampleRate, DisplayRing* display)
    : channels_(channels), sampleRate_(sampleRate), machine_(sampleRate)
{
    meters_.reset(meterHoldFrames(sampleRate_));
    if (display) display_.emplace(*display).reset(sampleRate_);
}

void PluginMachine::activate()
{
    machine_.prepareRate();
    sent_.forget();
    meters_.reset(meterHoldFrames(sampleRate_));
    pendingGains_ = dsp::kUnityGain;
    pendingFrames_ = 0;
    if (display_) display_->reset(sampleRate_);
}

void PluginMachine::applyControls(const float* const (&controls)[params::kParameterCount])
{
    if (sent_.writeChanges(controls, machine_.parameterBlock())) machine_.applyParameters();
}

void PluginMachine::run(const float* const* in, float* const* out, std::uint32_t frames)
{
    if (displayWatched())
        display_->run(
            in, out, channels_, frames, latencyFrames(),
            [this](const float* const* from, float* const* to, std::uint32_t n) { return runMachine(from, to, n); });
    else
        runMachine(in, out, frames);
    pendingFrames_ += frames;
}

bool PluginMachine::displayWatched()
{
    const bool watched = display_ && display_->watched();
    if (watched && !displayWatched_) display_->reset(sampleRate_);
    displayWatched_ = watched;
    return watched;
}

dsp::GainRange PluginMachine::runMachine(const float* const* in, float* const* out, std::uint32_t frames)
{
    runGains_ = dsp::kUnityGain;
    if (channels_ == 1)
        runMono(in[0], out[0], frames);
    else
        runStereo(in, out, frames);
    pendingGains_.include(runGains_);
    return runGains_;
}

void PluginMachine::publishMeters()
{
    meters_.add(pendingGains_, pendingFrames_);
    pendingGains_ = dsp::kUnityGain;
    pendingFrames_ = 0;
}

void PluginMachine::runMono(const float* in, float* out, std::uint32_t frames)
{
    if (in != out) std::memmove(out, in, frames * sizeof(float));
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        const std::int32_t n = callAt(done, frames);
        machine_.processMono(out + done, n);
        runGains_.include(machine_.appliedGains());
    }
}

namespace {

// The scratch buffer is the plugin's own, so it aliases none of the host's
// buffers (which may alias each other): the copies vectorise.
void interleave(const float* left, const float* right, float* __restrict x, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
    }
}

void deinterleave(const float* __restrict x, float* left, float* right, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        left[i] = x[2 * i];
        right[i] = x[2 * i + 1];
    }
}

}  // namespace

void PluginMachine::runStereo(const float* const* in, float* const* out, std::uint32_t frames)
{
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        const std::int32_t n = callAt(done, frames);
        interleave(in[0] + done, in[1] + done, interleaved_, n);
        machine_.processStereo(interleaved_, n);
        runGains_.include(machine_.appliedGains());
        deinterleave(interleaved_, out[0] + done, out[1] + done, n);
    }
}

}  // namespace morvane::plugin
