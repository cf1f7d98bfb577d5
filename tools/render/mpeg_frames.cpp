/*
 * Recognises MPEG audio from a buffer of its first bytes, without decoding it. mpegFramesStart
 * finds the offset past a tag, headerAt turns the four bytes there into a FrameHeader, and
 * beginsMpegStream uses the length in it to reach the next header and compare the two.
 * statesItsFrames expects a view that already starts at the first frame.
 */
#include "tools/render/mpeg_frames.h"

#include <optional>

namespace morvane::tools {

namespace {

constexpr int kHeaderBytes = 4;
constexpr int kId3HeaderBytes = 10;

struct FrameHeader {
    int version;  // 1, 2, or 25 for MPEG 2.5
    int layer;    // 1, 2 or 3
    int rate;     // Hz
    bool mono;
    int bytes;  // the whole frame; 0 for a free bitrate

    // Bitrate and padding may vary between frames of one stream, so lengths are not compared.
    bool agrees(const FrameHeader& other) const
    {
        return version == other.version && layer == other.layer && rate == other.rate;
    }
};

// kbit/s by bitrate index: MPEG 1 layers I, II, III, then MPEG 2 and 2.5
// layer I, then their layers II and III.
constexpr int kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kRates[3] = {44100, 48000, 32000};

std::optional<FrameHeader> headerAt(std::string_view bytes, std::int64_t at)
{
    if (at < 0 || at + kHeaderBytes > std::int64_t(bytes.size())) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const int versionBits = h[1] >> 3 & 3, layerBits = h[1] >> 1 & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = h[2] >> 2 & 3;
    // Sync bits alone can turn up in other data, so reserved values are refused too, which also
    // keeps both table lookups in range.
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || versionBits == 1 || layerBits == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return std::nullopt;
    FrameHeader frame{versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25, 4 - layerBits, 0, (h[3] >> 6) == 3, 0};
    frame.rate = kRates[rateIndex] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
    const int table = frame.version == 1 ? frame.layer - 1 : frame.layer == 1 ? 3 : 4;
    const int bitrate = kBitrates[table][bitrateIndex] * 1000;
    const int padding = h[2] >> 1 & 1;
    if (bitrate == 0)
        frame.bytes = 0;
    else if (frame.layer == 1)
        frame.bytes = (12 * bitrate / frame.rate + padding) * 4;
    else
        frame.bytes = (frame.layer == 3 && frame.version != 1 ? 72 : 144) * bitrate / frame.rate + padding;
    return frame;
}

}  // namespace

std::int64_t mpegFramesStart(std::string_view bytes)
{
    if (bytes.size() < kId3HeaderBytes || bytes.substr(0, 3) != "ID3") return 0;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    // Only seven bits of each byte count, so 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out
    // the header and footer, so frames then start at 267, or 277 with a footer.
    const std::int64_t size = std::int64_t(h[6] & 0x7f) << 21 | std::int64_t(h[7] & 0x7f) << 14 |
                              std::int64_t(h[8] & 0x7f) << 7 | std::int64_t(h[9] & 0x7f);
    return kId3HeaderBytes + size + ((h[5] & 0x10) ? kId3HeaderBytes : 0);
}

bool beginsMpegStream(std::string_view bytes)
{
    const std::int64_t start = mpegFramesStart(bytes);
    if (start > 0 && start + kHeaderBytes > std::int64_t(bytes.size())) return true;
    const std::optional<FrameHeader> first = headerAt(bytes, start);
    if (!first) return false;
    if (first->bytes == 0) return true;
    // headerAt refuses an offset past the buffer, so bytes that end before the second header is
    // complete give false.
    const std::optional<FrameHeader> second = headerAt(bytes, start + first->bytes);
    return second && second->agrees(*first);
}

bool statesItsFrames(std::string_view frame)
{
    const std::optional<FrameHeader> first = headerAt(frame, 0);
    if (!first) return false;
    const int sideInformation = first->version == 1 ? (first->mono ? 17 : 32) : (first->mono ? 9 : 17);
    auto tagAt = [&](std::size_t offset, std::string_view tag) {
        return offset + tag.size() <= frame.size() && frame.substr(offset, tag.size()) == tag;
    };
    // The offset depends on version and channels: 36 for MPEG 1 stereo, 21 for mono.
    const std::int64_t xing = kHeaderBytes + sideInformation;
    return tagAt(xing, "Xing") || tagAt(xing, "Info") || tagAt(36, "VBRI");
}

}  // namespace morvane::tools
