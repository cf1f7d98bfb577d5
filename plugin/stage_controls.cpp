/*
 * Turns the plugins' own controls into engine::Stages. stepOf brings a host's value to a whole
 * step, and stageQuantity maps that step through the parameter's scale; switches and the stereo
 * mode need only the step, while the mix, the ceiling level and the filter corners go on through
 * quantityAt. Nothing is kept between calls.
 */
#include "plugin/stage_controls.h"

#include <cmath>

#include "plugin/control_bytes.h"

namespace morvane::plugin {

namespace {

constexpr double kLowestHighPassHz = 20.0, kHighPassSpan = 100.0;
constexpr double kLowestLowPassHz = 500.0, kLowPassSpan = 40.0;
constexpr std::int32_t kFilterSteps = 127;  // between the lowest and the highest corner

std::int32_t stepOf(const float* const (&controls)[kPluginParameterCount], int param)
{
    return controlByte(controls[param], pluginParameter(param).facts);
}

double quantityAt(const float* const (&controls)[kPluginParameterCount], int param)
{
    return stageQuantity(pluginParameter(param).scale, stepOf(controls, param));
}

}  // namespace

bool isFilterOff(Scale scale, std::int32_t step)
{
    return (scale == Scale::kHighPassHertz && step == 0) || (scale == Scale::kLowPassHertz && step > kFilterSteps);
}

double stageQuantity(Scale scale, std::int32_t step)
{
    // Has to come first, since the formulas know no off position: low-pass step 128 would give
    // about 20.6 kHz instead of 0.
    if (isFilterOff(scale, step)) return 0.0;
    switch (scale) {
    case Scale::kCeilingDecibels: return step / 10.0 - 24.0;
    // Step 0 is off, so the lowest corner belongs to step 1, hence step - 1: step 57 gives 20 *
    // 100^(56 / 127), about 152 Hz.
    case Scale::kHighPassHertz: return kLowestHighPassHz * std::pow(kHighPassSpan, (step - 1) / double(kFilterSteps));
    case Scale::kLowPassHertz: return kLowestLowPassHz * std::pow(kLowPassSpan, step / double(kFilterSteps));
    default: return step;
    }
}

engine::Stages stagesOf(const float* const (&controls)[kPluginParameterCount])
{
    static_assert(int(engine::StereoMode::kMidSide) == 2, "the Stereo mode's steps are the modes in order");
    engine::Stages s;
    s.mix = quantityAt(controls, kMix) / 100.0;
    s.ceilingOn = stepOf(controls, kCeiling) != 0;
    s.ceilingDb = quantityAt(controls, kCeilingLevel);
    s.stereoMode = engine::StereoMode(stepOf(controls, kStereoMode));
    s.detectorHighPassHz = quantityAt(controls, kDetectorHighPass);
    s.detectorLowPassHz = quantityAt(controls, kDetectorLowPass);
    s.detectorListen = stepOf(controls, kDetectorListen) != 0;
    s.deltaListen = stepOf(controls, kDeltaListen) != 0;
    return s;
}

}  // namespace morvane::plugin
