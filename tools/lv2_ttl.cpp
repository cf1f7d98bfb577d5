// Writes the LV2 bundle's manifest.ttl, plugin description and factory
// presets from the parameters' description, the plugin's port
// layout and the presets every format offers, so that what a host reads
// cannot drift from what the plugin does.
//
//   morvane-lv2-ttl BUNDLE_DIR BINARY_FILE_NAME
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/delay_ring.h"
#include "lv2/port_layout.h"
#include "morvane_version.h"
#include "params/parameter_description.h"
#include "plugin/control_bytes.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "plugin/presets.h"
#include "plugin/variants.h"

namespace {

using morvane::params::ParameterDescription;
using morvane::plugin::Preset;
using morvane::plugin::Variant;

constexpr char kPrefixes[] =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

std::string presetUri(const Variant& v, const Preset& preset)
{
    return std::string(v.lv2Uri) + ":preset:" + preset.symbol;
}

constexpr char kPresetPrefixes[] =
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
// LV2 has no major version (a plugin's major version is its URI) and reads
// an odd minor or micro version, or minor version 0, as a development one: a
// release x.y.z is minor version 2 * (256 * x + y), micro version 2 * z, which
// grow as the releases do.
constexpr int kLv2MinorVersion = 2 * (256 * morvane::kVersionMajor + morvane::kVersionMinor);
// Release 1.2.3 gives minor version 2 * (256 + 2) = 516 and micro version 6. The order of releases
// holds while y stays below 256: 1.255 gives 1022 and 2.0 gives 1024.
constexpr int kLv2MicroVersion = 2 * morvane::kVersionPatch;

std::string manifest(const std::string& binary)
{
    std::ostringstream out;
    out << kPresetPrefixes;
    for (const Variant* v : morvane::plugin::kVariants) {
        out << "\n<" << v->lv2Uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << binary << "> ;\n"
            << "    rdfs:seeAlso <" << morvane::lv2::kDescriptionFile << "> .\n";
        for (const Preset& preset : morvane::plugin::kPresets)
            out << "\n<" << presetUri(*v, preset) << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << v->lv2Uri << "> ;\n"
                << "    rdfs:seeAlso <" << morvane::lv2::kPresetsFile << "> .\n";
    }
    return out.str();
}

// Every preset sets all eleven controls, so that loading one leaves nothing
// of the settings before it.
std::string presets()
{
    std::ostringstream out;
    out << kPresetPrefixes;
    for (const Variant* v : morvane::plugin::kVariants)
        for (const Preset& preset : morvane::plugin::kPresets) {
            const auto& bytes = preset.values;
            out << "\n<" << presetUri(*v, preset) << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << v->lv2Uri << "> ;\n"
                << "    rdfs:label \"" << preset.name << "\" ;\n"
                << "    lv2:port";
            for (int i = 0; i < morvane::plugin::kPluginParameterCount; ++i)
                out << (i ? " ,\n" : "\n") << "        [ lv2:symbol \""
                    << morvane::plugin::pluginParameter(i).facts.name << "\" ; pset:value " << int(bytes[i]) << ".0 ]";
            out << " .\n";
        }
    return out.str();
}

// Leaves the bracket open for the caller to add properties and close it. The texts go into quoted
// literals as they are, so they must hold no quote or backslash.
void writePortHead(std::ostream& out, const char* direction, const char* type, unsigned index, const char* symbol,
                   const char* name)
{
    out << "    [\n"
        << "        a lv2:" << direction << ", lv2:" << type << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol \"" << symbol << "\" ;\n"
        << "        lv2:name \"" << name << "\" ;\n";
}

void writeAudioPorts(std::ostream& out, const Variant& v)
{
    const auto channels = unsigned(v.channels);
    for (unsigned ch = 0; ch < channels; ++ch) {
        writePortHead(out, "InputPort", "AudioPort", ch, v.inputs[ch].symbol, v.inputs[ch].name);
        out << "    ] ,\n";
    }
    for (unsigned ch = 0; ch < channels; ++ch) {
        writePortHead(out, "OutputPort", "AudioPort", channels + ch, v.outputs[ch].symbol, v.outputs[ch].name);
        out << "    ] ,\n";
    }
}

// The numbers of the steps a port's scale points name: the ends, the
// quarters and the default.
std::vector<int> scalePointSteps(const ParameterDescription& info)
{
    std::vector<int> steps;
    for (int quarter = 0; quarter <= 4; ++quarter)
        steps.push_back(info.minimum + (info.maximum - info.minimum) * quarter / 4);
    if (std::find(steps.begin(), steps.end(), info.defaultValue) == steps.end()) steps.push_back(info.defaultValue);
    std::sort(steps.begin(), steps.end());
    return steps;
}

// Every step of a choice.
std::vector<int> everyStep(const ParameterDescription& info)
{
    std::vector<int> steps;
    for (int v = info.minimum; v <= info.maximum; ++v) steps.push_back(v);
    return steps;
}

// A port's number is its value as 0.9.0 saved it (0..128), so that old
// sessions load to the same sound: the port's unit and comment say so, and
// its scale points name the steps in the texts every other form shows. A
// switch is a toggle; Master Gain takes any value between its steps, the
// others whole ones.
void writeParameterPort(std::ostream& out, const morvane::plugin::PluginParameter& p, unsigned index)
{
    const ParameterDescription& info = p.facts;
    writePortHead(out, "InputPort", "ControlPort", index, info.name, p.title);
    out << "        lv2:shortName \"" << info.name << "\" ;\n"
        << "        lv2:default " << info.defaultValue << " ;\n"
        << "        lv2:minimum " << info.minimum << " ;\n"
        << "        lv2:maximum " << info.maximum << " ;\n";
    if (info.isSwitch) {
        out << "        lv2:portProperty lv2:toggled ;\n"
            << "    ] ,\n";
        return;
    }
    const bool choice = p.scale == morvane::plugin::Scale::kStereoMode;
    if (!morvane::plugin::takesValuesBetweenBytes(p.index))
        out << "        lv2:portProperty lv2:integer" << (choice ? ", lv2:enumeration" : "") << " ;\n";
    char text[morvane::plugin::kParameterTextCapacity];
    morvane::plugin::parameterText(p.index, info.defaultValue, text, sizeof text);
    out << "        rdfs:comment \"" << info.minimum << ".." << info.maximum
        << (p.machineIndex >= 0 ? ", the steps 0.9.0 saved; " : ", its steps; ") << info.defaultValue << " is " << text
        << "\" ;\n"
        << "        units:unit [\n"
        << "            a units:Unit ;\n"
        << "            rdfs:label \"step\" ;\n"
        << "            units:symbol \"step\" ;\n"
        << "            units:render \""
        << (morvane::plugin::takesValuesBetweenBytes(p.index) ? "step %.2f" : "step %.0f") << "\"\n"
        << "        ] ;\n"
        << "        lv2:scalePoint";
    const char* separator = " ";
    for (int step : choice ? everyStep(info) : scalePointSteps(info)) {
        morvane::plugin::parameterText(p.index, step, text, sizeof text);
        out << separator << "[ rdfs:label \"" << text << "\" ; rdf:value " << step << " ]";
        separator = " ,\n            ";
    }
    out << " ;\n"
        << "    ] ,\n";
}

void writeLatencyPort(std::ostream& out, unsigned index)
{
    // The designation lets a host find this port without knowing its index or symbol. The maximum
    // follows kRingFrames.
    writePortHead(out, "OutputPort", "ControlPort", index, morvane::lv2::kLatencySymbol, morvane::lv2::kLatencyName);
    out << "        lv2:designation lv2:latency ;\n"
        << "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum " << morvane::dsp::kRingFrames << " ;\n"
        << "        units:unit units:frame ;\n"
        << "    ] ,\n";
}

// The plugin holds each meter within its scale, and leaves it alone when the
// host connects nothing to it.
void writeMeterPort(std::ostream& out, const morvane::lv2::MeterPort& meter, unsigned index, const char* end)
{
    writePortHead(out, "OutputPort", "ControlPort", index, meter.symbol, meter.name);
    out << "        lv2:portProperty lv2:connectionOptional, pprops:hasStrictBounds ;\n"
        << "        lv2:minimum " << meter.scale.minimumDb << " ;\n"
        << "        lv2:maximum " << meter.scale.maximumDb << " ;\n"
        << "        units:unit units:db ;\n"
        << "    ] " << end << "\n";
}

void writePlugin(std::ostream& out, const Variant& v)
{
    out << "<" << v.lv2Uri << ">\n"
        << "    a lv2:Plugin, lv2:EnvelopePlugin, doap:Project ;\n"
        << "    doap:name \"" << v.name << "\" ;\n"
        << "    doap:maintainer [ foaf:name \"" << morvane::params::kAuthor << "\" ] ;\n"
        << "    doap:license <" << morvane::kLicenseUri << "> ;\n"
        << "    lv2:minorVersion " << kLv2MinorVersion << " ;\n"
        << "    lv2:microVersion " << kLv2MicroVersion << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
        << "    lv2:port\n";
    writeAudioPorts(out, v);
    for (const morvane::plugin::PluginParameter& p : morvane::plugin::kPluginParameters)
        writeParameterPort(out, p, morvane::lv2::firstControlPort(v) + p.index);
    writeLatencyPort(out, morvane::lv2::latencyPort(v));
    writeMeterPort(out, morvane::lv2::kLiftMeter, morvane::lv2::liftPort(v), ",");
    writeMeterPort(out, morvane::lv2::kCutMeter, morvane::lv2::cutPort(v), ".");
}

std::string description()
{
    std::ostringstream out;
    out << kPrefixes;
    const char* separator = "";
    for (const Variant* v : morvane::plugin::kVariants) {
        out << separator;
        writePlugin(out, *v);
        separator = "\n";
    }
    return out.str();
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // Written text may still sit in the buffer, so the stream is closed before it is tested; a
    // full disk could otherwise go unnoticed. A file that could not be opened fails the same test.
    out.close();
    if (!out) std::cerr << "morvane-lv2-ttl: cannot write " << path << "\n";
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: morvane-lv2-ttl BUNDLE_DIR BINARY_FILE_NAME\n";
        return 2;
    }
    const std::string dir = argv[1];
    // The && stops at the first file that fails and leaves those written before it in place. The
    // folder must exist, as ofstream creates none. A failed write exits with 1, a wrong call with
    // 2.
    const bool ok = writeFile(dir + "/manifest.ttl", manifest(argv[2])) &&
                    writeFile(dir + "/" + morvane::lv2::kDescriptionFile, description()) &&
                    writeFile(dir + "/" + morvane::lv2::kPresetsFile, presets());
    return ok ? 0 : 1;
}
