// How an Ogg file ends, from its pages alone. Each page opens with the
// capture pattern "OggS", a version byte and a header type whose bit 0x04
// marks the last page of a logical stream; the 64-bit granule position sits
// at byte 6, the serial number of its logical stream at byte 14, the number
// of segments at byte 26, followed by their sizes and then their bytes. A
// stream written to its end closes every logical stream with such a page;
// one cut short ends in a page that is incomplete or that closes nothing.
// (The last granule position, the frames a stream promises, is what
// libsndfile counts as its length; the reader compares it with what decodes.)
#pragma once

#include <cstdint>

namespace morvane::tools {

enum class OggEnding {
    kNotOgg,    // no capture pattern at the start
    kWhole,     // every logical stream closed, every page complete
    kCutShort,  // the last page incomplete, or a stream never closed
    kDamaged,   // bytes between pages that are no page
};

struct OggEnd {
    OggEnding ending;
    std::int64_t at;  // the byte where the file stops being whole
};

// Walks the pages of the file open as `fd` from its start.
OggEnd oggEnding(int fd);

}  // namespace morvane::tools
