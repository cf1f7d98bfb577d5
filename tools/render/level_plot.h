// A picture of what the shaping did, drawn by gnuplot: input and output level
// over time at the top, the change below it (green where lifted, red where
// cut), and at the bottom the gains the machine applied, as its lift and cut
// meters show them (lift green above 0 dB, cut red below).
//
// gnuplot runs without a shell. Its script and data go through a pipe and the
// picture comes back on its standard output, so no path ever appears in the
// script; the one text from outside, the title, is quoted for gnuplot.
#pragma once

#include <string>

#include "tools/render/level_trace.h"
#include "tools/render/safe_output.h"

namespace morvane::tools {

// True when a gnuplot program is on the PATH.
bool gnuplotAvailable();

// `text` as a gnuplot string literal that reads back as itself, control
// characters shown as '?'.
std::string gnuplotQuoted(const std::string& text);

enum class Picture { kPng, kSvg };
// By the extension of `path`: .png (or none, or "-"), .svg, in any letter
// case; throws a usage ToolError for any other.
Picture pictureOf(const std::string& path);

// Draws the points of `range` into `file` under `title` (its lines apart); throws a file ToolError when
// gnuplot fails or draws less than a whole picture.
void plotLevels(PendingFile& file, Picture picture, const LevelTrace& trace, PointRange range,
                const std::string& title);

}  // namespace morvane::tools
