// The state blob (plugin/settings_state.h) through a host's stream, which
// may move fewer bytes a call than it was asked to. Each format hands its
// stream over as one function, `move(bytes, size)`: it moves at most `size`
// bytes and returns how many it moved, 0 where the stream ends, or a
// negative number where the stream failed. A stream that says it moved more
// than it was asked to has failed too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/settings_state.h"

namespace morvane::plugin {

inline constexpr char kUnreadableState[] = "kv morvane2: the saved state could not be read; settings kept";

// Whether the whole of `blob` (savedState's) went into the stream.
template <class Write>
bool writeState(const StateBlob& blob, Write&& write)
{
    for (std::size_t done = 0; done < blob.size();) {
        const std::size_t left = blob.size() - done;
        const std::int64_t wrote = write(blob.data() + done, left);
        if (wrote <= 0 || std::uint64_t(wrote) > left) return false;
        done += std::size_t(wrote);
    }
    return true;
}

// The settings the stream holds, or why none were taken.
template <class Read>
LoadedState readState(Read&& read)
{
    std::uint8_t blob[kLongestStateSize + 1];  // one byte more than a state holds, so that a longer blob shows
    std::size_t size = 0;
    while (size < sizeof blob) {
        const std::size_t left = sizeof blob - size;
        const std::int64_t got = read(blob + size, left);
        if (got < 0 || std::uint64_t(got) > left) return {std::nullopt, std::nullopt, kUnreadableState};
        if (got == 0) break;
        size += std::size_t(got);
    }
    return loadedState(blob, size);
}

}  // namespace morvane::plugin
