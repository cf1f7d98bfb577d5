// The two VST3 classes: the variants (plugin/variants.h), each with its class
// ID in the byte order of this platform's VST3 (V3_ID).
#pragma once

#include <travesty/base.h>

#include <iterator>

#include "plugin/variants.h"

namespace morvane::vst3 {

struct ClassIdentity {
    const plugin::Variant& variant;
    v3_tuid classId;
};

template <const plugin::Variant& V>
inline constexpr ClassIdentity kClassOf = {
    V, V3_ID(V.vst3ClassId[0], V.vst3ClassId[1], V.vst3ClassId[2], V.vst3ClassId[3])};

// In the order of the variants' table.
inline constexpr ClassIdentity kClasses[] = {kClassOf<*plugin::kVariants[0]>, kClassOf<*plugin::kVariants[1]>};
static_assert(std::size(kClasses) == std::size(plugin::kVariants));

}  // namespace morvane::vst3
