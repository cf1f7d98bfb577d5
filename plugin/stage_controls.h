// The plugins' own controls as the engine's stages (engine/stages.h): each
// control's step read as the quantity its scale gives it.
//
//   Mix             v / 100 of the shaped signal, v in 0..100
//   Ceiling level   v / 10 - 24 dBFS, v in 0..240
//   Detector HP     0 off; else 20 * 100^((v - 1) / 127) Hz, v in 1..128
//   Detector LP     500 * 40^(v / 127) Hz, v in 0..127; 128 off
//
// The filters' ends are off, so that a knob turned fully to its open side
// takes the section out, and their corners lie evenly on a log scale, as a
// producer hears pitch: 20 Hz to 2 kHz takes a bass away from a kick's
// beater, 500 Hz to 20 kHz a cymbal's wash from a snare's crack.
#pragma once

#include <cstdint>

#include "engine/stages.h"
#include "plugin/parameter_table.h"

namespace morvane::plugin {

// In the row's unit (Mix in %); 0 Hz for a filter section that is off.
double stageQuantity(Scale scale, std::int32_t step);
// Whether `step` of a filter's scale takes its section out.
bool isFilterOff(Scale scale, std::int32_t step);

// The stages the plugins' controls stand for. `controls` point at the host's
// values in parameter order; a null one stands for the parameter's default.
engine::Stages stagesOf(const float* const (&controls)[kPluginParameterCount]);

}  // namespace morvane::plugin
