// WAVs streamed through a pipe past the sizes a 32-bit header can state,
// made here as they stream (a header with sox's placeholder or "unknown",
// then silence from /dev/zero and one marked frame last) and never stored
// but in the tool's own temporary copy. Each moves gigabytes: these are the
// render tool's long tests (ctest label "long"); they hold no time limit.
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

// 64-bit float stereo, 16 bytes a frame: the fewest frames for the bytes.
constexpr int kFrameBytes = 16;

std::string streamedWavHeader(std::uint32_t riffSize, std::uint32_t dataSize)
{
    return "RIFF" + le(riffSize, 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(2, 2) + le(48000, 4) +
           le(48000 * kFrameBytes, 4) + le(kFrameBytes, 2) + le(64, 2) + "data" + le(dataSize, 4);
}

TEST_F(RenderTool, AStreamedWavIsReadToItsEndPastTwoAndFourGibibytes)
{
    struct Case {
        const char* name;
        std::uint32_t riffSize, dataSize;
        std::uint64_t frames;
        const char* container;  // of the output, as its header says
    };
    const Case cases[] = {
        // sox's placeholders, 2.2 GB past them
        {"past 2 GiB, sox's sizes", 0x7ffff000 + 36, 0x7ffff000, 137'000'000, "RIFF"},
        // "unknown", 4.5 GB: kept as it is, the output needs RF64
        {"past 4 GiB, unknown sizes", 0xffffffff, 0xffffffff, 281'250'000, "RF64"},
    };
    const std::string marked = le(0x3fe0000000000000ULL, 8) + le(0xbfe0000000000000ULL, 8);  // +0.5, -0.5
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(at("header"), std::ios::binary) << streamedWavHeader(c.riffSize, c.dataSize);
        std::ofstream(at("marked"), std::ios::binary) << marked;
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
                last =
                    (last + std::string(chunk.data(), got)).substr(got + last.size() > 64 ? got + last.size() - 64 : 0);
                bytes += got;
            }
        });
        const ToolRun r = shell("{ cat header; head -c " + std::to_string((c.frames - 1) * kFrameBytes) +
                                " /dev/zero; cat marked; } | TMPDIR=. \"$MORVANE_RENDER\" --quiet --same-format "
                                "--type wav - stream");
        reader.join();
        fs::remove(work_ / "stream");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(header.substr(0, 4), c.container);
        EXPECT_EQ(bytes, header.find("data") + 8 + c.frames * kFrameBytes) << "the header and every frame";
        // At the defaults the output is the input, lined up: the marked frame ends it.
        EXPECT_EQ(last.substr(last.size() - kFrameBytes), marked);
    }
}

}  // namespace
