// WAVs and AIFFs streamed through a pipe past the sizes a 32-bit header can
// state, made here as they stream (a header with sox's placeholder or
// "unknown", then silence from /dev/zero and one marked frame last) and
// never stored but in the tool's own temporary copy. Each moves gigabytes:
// these are the render tool's long tests (ctest label "long"); they hold no
// time limit.
#include "render_tool_fixture.h"

#include <thread>

namespace {

using namespace morvane::render_testing;

std::string le(std::uint64_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xff);
    return out;
}
std::string be(std::uint64_t v, int bytes)
{
    std::string out = le(v, bytes);
    return {out.rbegin(), out.rend()};
}

// 64-bit float stereo, 16 bytes a frame: the fewest frames for the bytes.
std::string streamedWav(std::uint32_t riffSize, std::uint32_t dataSize)
{
    return "RIFF" + le(riffSize, 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(2, 2) + le(48000, 4) + le(48000 * 16, 4) +
           le(16, 2) + le(64, 2) + "data" + le(dataSize, 4);
}

// 32-bit stereo, 8 bytes a frame, as sox streams an AIFF: its sizes and
// its COMM chunk's frames are placeholders. 48000 Hz as an 80-bit float.
std::string streamedAiff()
{
    return "FORM" + be(0x7f000050, 4) + "AIFF" + "COMM" + be(18, 4) + be(2, 2) + be(0x1fc00000, 4) + be(32, 2) +
           be(0x400e, 2) + be(0xbb80000000000000ULL, 8) + "SSND" + be(0x7f000008, 4) + be(0, 4) + be(0, 4);
}

TEST_F(RenderTool, AStreamedWavOrAiffIsReadToItsEndPastTwoAndFourGibibytes)
{
    struct Case {
        const char* name;
        std::string header;
        std::uint64_t frames;
        int frameBytes;
        std::string marked;     // the last frame, as the input holds it and the output keeps it
        const char* type;       // of the output, kept in the input's encoding
        const char* container;  // its first four bytes
        const char* samples;    // the chunk whose samples end the output, and its header's bytes
        int samplesHeader;
    };
    const std::string halves = le(0x3fe0000000000000ULL, 8) + le(0xbfe0000000000000ULL, 8);  // +0.5, -0.5
    const Case cases[] = {
        // sox's placeholders, 2.2 GB past them
        {"WAV past 2 GiB, sox's sizes", streamedWav(0x7ffff000 + 36, 0x7ffff000), 137'000'000, 16, halves, "wav",
         "RIFF", "data", 8},
        // "unknown", 4.5 GB: kept in 64-bit float, the output needs RF64
        {"WAV past 4 GiB, unknown sizes", streamedWav(0xffffffff, 0xffffffff), 281'250'000, 16, halves, "wav", "RF64",
         "data", 8},
        {"AIFF past 2 GiB, sox's sizes", streamedAiff(), 275'000'000, 8, be(0x40000000, 4) + be(0xc0000000, 4), "aiff",
         "FORM", "SSND", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(at("header"), std::ios::binary) << c.header;
        std::ofstream(at("marked"), std::ios::binary) << c.marked;
        ASSERT_EQ(::mkfifo(at("stream").c_str(), 0644), 0);
        std::string header(256, '\0'), last;
        std::uint64_t bytes = 0;
        std::thread reader([&] {
            std::ifstream stream(at("stream"), std::ios::binary);
            stream.read(header.data(), std::streamsize(header.size()));
            bytes = std::uint64_t(stream.gcount());
            std::vector<char> chunk(1 << 20);
            while (stream.read(chunk.data(), std::streamsize(chunk.size())) || stream.gcount() > 0) {
                const std::size_t got = std::size_t(stream.gcount());
                last = (last + std::string(chunk.data(), got));
                last.erase(0, last.size() > 64 ? last.size() - 64 : 0);
                bytes += got;
            }
        });
        const ToolRun r = shell("{ cat header; head -c " + std::to_string((c.frames - 1) * c.frameBytes) +
                                " /dev/zero; cat marked; } | TMPDIR=. \"$MORVANE_RENDER\" --quiet --same-format "
                                "--type " +
                                c.type + " - stream");
        reader.join();
        fs::remove(work_ / "stream");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(header.substr(0, 4), c.container);
        EXPECT_EQ(bytes, header.find(c.samples) + c.samplesHeader + c.frames * c.frameBytes)
            << "the header and every frame";
        // At the defaults the output is the input, lined up: the marked frame ends it.
        EXPECT_EQ(last.substr(last.size() - c.marked.size()), c.marked);
    }
}

}  // namespace
