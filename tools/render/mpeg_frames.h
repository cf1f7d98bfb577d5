// MPEG audio (MP3 and its layers I and II) from its first bytes. A stream
// may open with an ID3v2 tag ("ID3", version, flags, a 28-bit size in four
// bytes of 7 bits, then a 10-byte footer when flag 0x10 is set); each frame
// then opens with a 4-byte header (11 sync bits, version, layer, bitrate
// and rate indices, padding, channel mode) from which its length follows.
// An encoder that could seek back makes the first frame an info frame
// ("Xing" or "Info" after the side information, "VBRI" at byte 36) that
// states the stream's frames; without one, a length is only an estimate.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane::tools {

// Where the first frame would begin: after any ID3v2 tag (which may reach
// past `bytes`).
std::int64_t mpegFramesStart(std::string_view bytes);

// True when `bytes` begin an MPEG stream: after any tag, two frames in a row
// whose headers agree (one, for a free bitrate, which gives no length); also
// when the tag alone reaches past them.
bool beginsMpegStream(std::string_view bytes);

// True when `frame`, the bytes from mpegFramesStart on, is an info frame.
bool statesItsFrames(std::string_view frame);

}  // namespace morvane::tools
