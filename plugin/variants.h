// The plugin's two forms, stereo and mono, as every format names them to
// its hosts. Fixed forever once released: hosts' projects, sessions and
// plugin lists refer to these names and IDs. Each format reads what it needs
// and derives the rest (its port types and speaker arrangements, its
// features) from the channels.
#pragma once

#include <cstdint>

namespace morvane::plugin {

// An audio port: the symbol a host's session refers to (LV2's port symbol,
// JACK's port name) and the name a user reads.
struct PortName {
    const char* symbol;
    const char* name;
};

struct Variant {
    int channels;  // 1 or 2, each way
    const char* name;
    const char* clapId;
    const char* lv2Uri;
    std::uint32_t vst3ClassId[4];  // the four words of the class ID, as VST3 writes them
    PortName inputs[2];            // the first `channels` of each
    PortName outputs[2];
};

inline constexpr Variant kStereo = {2,
                                    "kv morvane2",
                                    "kv.morvane2",
                                    "urn:kv:morvane2",
                                    {0xBB60527B, 0x1E5A43B3, 0x88955ACC, 0x6CDC6587},
                                    {{"in_l", "In L"}, {"in_r", "In R"}},
                                    {{"out_l", "Out L"}, {"out_r", "Out R"}}};

inline constexpr Variant kMono = {1,
                                  "kv morvane2 (mono)",
                                  "kv.morvane2.mono",
                                  "urn:kv:morvane2:mono",
                                  {0xBF948E9B, 0x5A364EAE, 0x9A1FD0F1, 0x4DF75B1A},
                                  {{"in", "In"}, {}},
                                  {{"out", "Out"}, {}}};

// In the order every format lists them (its factory's, its descriptors'
// index).
inline constexpr const Variant* kVariants[] = {&kStereo, &kMono};

}  // namespace morvane::plugin
