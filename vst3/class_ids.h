// The two VST3 classes and their IDs, fixed forever once released: hosts'
// projects and plugin lists refer to them.
#pragma once

#include <travesty/base.h>

namespace morvane::vst3 {

struct ClassIdentity {
    const char* name;
    int channels;
    v3_tuid classId;
};

inline constexpr ClassIdentity kClasses[] = {
    {"kv morvane2", 2, V3_ID(0xBB60527B, 0x1E5A43B3, 0x88955ACC, 0x6CDC6587)},
    {"kv morvane2 (mono)", 1, V3_ID(0xBF948E9B, 0x5A364EAE, 0x9A1FD0F1, 0x4DF75B1A)},
};

}  // namespace morvane::vst3
