// The render tool's side of the host: a session that drives one machine
// through the in-process host, started with all its bytes, and cuts the
// audio into host calls.
#pragma once

#include <cstdint>

#include "host/in_process_host.h"
#include "tools/level_trace.h"

namespace morvane::tools {

using ParameterBytes = host::ParameterBytes;

// One machine, set up at `sampleRate` with `bytes` applied, destroyed with the
// session. Throws ToolError when the machine cannot be created.
class MachineSession {
public:
    MachineSession(std::int32_t sampleRate, const ParameterBytes& bytes);

    // Processes `frames` frames of `channels` (1 or 2) interleaved samples in
    // place, in host calls of at most `callFrames` frames each, and hands
    // `gains` what each call applied.
    void process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames,
                 GainMeter* gains = nullptr);
    // The machine's own text for `value` of `param`, or null where it has none.
    const char* valueText(int param, int value);
    // The frames by which the machine delays audio of `channels`, as it
    // reports them to a host that lines tracks up.
    std::int64_t latency(int channels) const;

private:
    host::InProcessHost host_;
};

}  // namespace morvane::tools
