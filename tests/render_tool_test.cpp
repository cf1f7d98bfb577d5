// The render tool's audio: what it makes of the input, how it reads inputs
// that lie about themselves, the containers it writes and its pictures.
#include "render_tool_fixture.h"

#include <thread>

#include "engine/gain_meters.h"

namespace {

using namespace morvane::render_testing;

// Every parameter's name, in order, as the tool lists them in its messages.
std::string parameterNames()
{
    std::string names;
    for (const auto& p : morvane::testing::kExpectedPluginParameters)
        names += (names.empty() ? "" : ", ") + std::string(p.shortName);
    return names;
}

TEST_F(RenderTool, RenderIsTheMachineStreamLinedUpOrRawBitForBit)
{
    struct Case {
        int channels;
        int rate;
        int frames;
    };
    // Settings away from the defaults, named in mixed case as a user types them.
    Bytes bytes = kDefaults;
    bytes[morvane::params::kAttack] = 110;
    bytes[morvane::params::kRelease] = 30;
    bytes[morvane::params::kDelay] = 40;
    const std::vector<std::string> settings = {"--block", "77",          "--set", "attack=+46",
                                               "--set",   "RELEASE=-34", "--set", "Delay=3.65MS"};
    // One frame: all of its shaped sound lies in the machine's tail.
    for (const Case c : {Case{1, 48000, 30011}, Case{2, 44100, 30011}, Case{2, 44100, 1}}) {
        const std::vector<float> input = testAudio(c.channels, c.frames);
        writeAudio(at("in.wav"), input, c.channels, c.rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (const bool keepLatency : {false, true}) {
            std::vector<std::string> args = settings;
            if (keepLatency) args.push_back("--keep-latency");
            args.insert(args.end(), {"in.wav", "out.wav"});
            const ToolRun r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const Audio out = readAudio(at("out.wav"));
            EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
            EXPECT_EQ(out.info.samplerate, c.rate);
            EXPECT_EQ(out.info.channels, c.channels);
            const std::vector<float> expected = keepLatency
                                                    ? throughMachine(input, c.channels, c.rate, bytes, 77)
                                                    : alignedThroughMachine(input, c.channels, c.rate, bytes, 77);
            // Nothing on stderr but the warning of a peak above full scale, kept in float.
            const bool above =
                std::any_of(expected.begin(), expected.end(), [](float x) { return std::fabs(x) > 1.0f; });
            EXPECT_EQ(r.err.empty(), !above) << r.err;
            EXPECT_TRUE(sameBits(out.samples, expected))
                << c.channels << " channels, " << c.frames << " frames" << (keepLatency ? ", latency kept" : "");
        }
    }
    const std::vector<float> last = readAudio(at("out.wav")).samples;
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](float x) { return x == 0.0f; }))
        << "a frame kept with its latency lies beyond the end";
}

// Every parameter at its default, in the plugins' order (the golden table).
Bytes pluginDefaults()
{
    Bytes bytes;
    for (const auto& p : morvane::testing::kExpectedPluginParameters) bytes.push_back(std::uint8_t(p.defaultValue));
    return bytes;
}

// The plugins' own controls set by --set give what the plugins' processor
// gives with them held still, in mono and stereo, in host calls shorter and
// longer than the engine's; written out at their defaults they change
// nothing of the machine's sound; Bypass passes the input untouched whatever
// they are, as it did in 0.9.0 and as the plugins' bypass, at their
// latency, lines up to.
TEST_F(RenderTool, RenderIsThePluginsOutputWithTheirControlsHeldStill)
{
    namespace plugin = morvane::plugin;
    namespace params = morvane::params;
    struct Case {
        std::vector<std::string> settings;
        std::vector<std::pair<int, int>> bytes;  // the parameters they set, and their bytes
        int block;
        bool monoIsTheMachines = false;  // a stereo mode: one channel has one detector whatever the mode
    };
    const std::pair<int, int> attack = {params::kAttack, 112}, release = {params::kRelease, 40};
    const Case cases[] = {
        {{"Attack=+48", "Release=-24", "Mix=50%"}, {attack, release, {plugin::kMix, 50}}, 256},
        {{"MasterGain=+12dB", "Attack=+64", "Ceiling=on", "CeilingLevel=-6dB"},
         {{params::kMasterGain, 96}, {params::kAttack, 128}, {plugin::kCeiling, 1}, {plugin::kCeilingLevel, 180}},
         77},
        {{"Attack=+48", "StereoMode=unlinked"}, {attack, {plugin::kStereoMode, 1}}, 1000, true},
        {{"Release=-24", "StereoMode=Mid/Side", "Delay=4.38ms"},
         {release, {plugin::kStereoMode, 2}, {params::kDelay, 48}},
         300,
         true},
        {{"Attack=+48", "Release=-24", "DetectorHP=150Hz", "DetectorLP=4000Hz"},
         {attack, release, {plugin::kDetectorHighPass, 57}, {plugin::kDetectorLowPass, 72}},
         256},
        {{"DetectorHP=150Hz", "DetectorListen=on"},
         {{plugin::kDetectorHighPass, 57}, {plugin::kDetectorListen, 1}},
         33},
        {{"Attack=+48", "DeltaListen=on"}, {attack, {plugin::kDeltaListen, 1}}, 4096},
    };
    const int rate = 48000;
    for (const int channels : {1, 2}) {
        const std::vector<float> input = testAudio(channels, 12011);
        writeAudio(at("in.wav"), input, channels, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (const Case& c : cases) {
            std::vector<std::string> args = {"--block", std::to_string(c.block)};
            for (const std::string& s : c.settings) args.insert(args.end(), {"--set", s});
            SCOPED_TRACE(::testing::PrintToString(args) + ", " + std::to_string(channels) + " channels");
            args.insert(args.end(), {"in.wav", "out.wav"});
            const ToolRun r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            Bytes settings = pluginDefaults();
            for (const auto& [param, byte] : c.bytes) settings[std::size_t(param)] = std::uint8_t(byte);
            int latency = 0;
            const std::vector<float> expected =
                alignedThroughPlugin(input, channels, rate, settings, c.block, &latency);
            EXPECT_TRUE(sameBits(readAudio(at("out.wav")).samples, expected));
            EXPECT_NE(r.out.find("latency " + std::to_string(latency) + " frames"), std::string::npos) << r.out;
            // The plugins' controls make a difference: the case is no restatement of the machine's.
            const Bytes machine(settings.begin(), settings.begin() + params::kParameterCount);
            EXPECT_EQ(sameBits(expected, alignedThroughMachine(input, channels, rate, machine, c.block)),
                      c.monoIsTheMachines && channels == 1);
        }
        const std::vector<std::string> atDefaults = {
            "--set", "Mix=100%",           "--set", "Ceiling=off",     "--set", "CeilingLevel=-1dB",
            "--set", "StereoMode=linked",  "--set", "DetectorHP=off",  "--set", "DetectorLP=off",
            "--set", "DetectorListen=off", "--set", "DeltaListen=off", "--set", "Attack=+48"};
        std::vector<std::string> args = atDefaults;
        args.insert(args.end(), {"in.wav", "out.wav"});
        ASSERT_EQ(run(args).status, 0);
        Bytes machine = kDefaults;
        machine[params::kAttack] = 112;
        EXPECT_TRUE(
            sameBits(readAudio(at("out.wav")).samples, alignedThroughMachine(input, channels, rate, machine, 256)));
        ASSERT_EQ(run({"--set", "Bypass=on", "--set", "Mix=50%", "--set", "Ceiling=on", "--set", "CeilingLevel=-24dB",
                       "--set", "StereoMode=mid/side", "--set", "DeltaListen=on", "in.wav", "out.wav"})
                      .status,
                  0);
        EXPECT_TRUE(sameBits(readAudio(at("out.wav")).samples, input));
        Bytes bypassed = pluginDefaults();
        bypassed[params::kBypass] = 1;
        bypassed[plugin::kMix] = 50;
        EXPECT_TRUE(sameBits(alignedThroughPlugin(input, channels, rate, bypassed, 256), input));
    }
}

TEST_F(RenderTool, NeutralSettingsGiveTheInputBackBitForBit)
{
    // Full-scale noise in float, not on any integer grid.
    const std::vector<float> input =
        morvane::testing::interleave(morvane::testing::noise(20011, 0.9f, 3), morvane::testing::noise(20011, 0.9f, 4));
    for (const int rate : {44100, 192000}) {
        writeAudio(at("in.wav"), input, 2, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (const char* delay : {"Delay=2.47ms", "Delay=11.63ms"}) {
            ASSERT_EQ(run({"--set", delay, "in.wav", "out.wav"}).status, 0);
            EXPECT_TRUE(sameBits(readAudio(at("out.wav")).samples, input)) << rate << " Hz, " << delay;
        }
    }
}

TEST_F(RenderTool, BadInputFailsWithOneLineAndLeavesEveryFileAsItWas)
{
    writeAudio(at("in.wav"), testAudio(1, 4000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(at("three.wav"), std::vector<float>(3 * 4000, 0.25f), 3, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(at("in.ogg"), testAudio(1, 4000), 1, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    std::ofstream(at("notes.wav")) << "not audio at all\n";
    fs::create_directory(work_ / "sub");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"missing.wav", "out.wav"}, 1, "missing.wav: no such file"},
        {{"notes.wav", "out.wav"}, 1, "notes.wav: cannot read it as audio"},
        {{"three.wav", "out.wav"}, 1, "three.wav: has 3 channels; the machine takes mono or stereo"},
        {{"--set", "Sustain=3", "in.wav", "out.wav"},
         2,
         "unknown parameter 'Sustain'; the parameters are " + parameterNames()},
        {{"--set", "Attack=+65", "in.wav", "out.wav"},
         2,
         "'Attack=+65': Attack takes a whole number with its sign, -64..+64 (0 neutral, written +0)"},
        {{"--set", "bypass=2", "in.wav", "out.wav"}, 2, "'bypass=2': Bypass takes 0, 1, off or on"},
        {{"--set", "Ra=-1ms", "in.wav", "out.wav"}, 2, "'Ra=-1ms': Ra takes ms, 0.227 ms..227 ms"},
        {{"--set", "Attack=96", "in.wav", "out.wav"}, 2, "'Attack=96' is 0.9.0's scale; write Attack=+32"},
        {{"in.wav", "in.wav"}, 1, "OUTPUT file in.wav is the INPUT file too; refusing to write over it"},
        {{"in.wav", "sub/../in.wav"}, 1, "OUTPUT file sub/../in.wav is the INPUT file too"},
        {{"--type", "wav", "in.wav", "out.png", "--plot", "out.png"}, 1, "--plot file out.png is the OUTPUT file too"},
        {{"in.wav", "out.wav", "--plot", "out.jpg"},
         2,
         "--plot out.jpg: gnuplot draws .png or .svg pictures, not .jpg"},
        {{"--plot", "-", "in.wav", "-"},
         1,
         "--plot file - goes to standard output, as the OUTPUT file - does; refusing to mix them"},
        {{"--trace", "/dev/stdout", "in.wav", "-"},
         1,
         "--trace file /dev/stdout goes to standard output, as the OUTPUT file - does; refusing to mix them"},
        {{"--plot", "-", "--trace", "-", "in.wav", "out.wav"},
         1,
         "--trace file - goes to standard output, as the --plot file - does; refusing to mix them"},
        {{"in.wav", "nowhere/out.wav"}, 1, "nowhere/out.wav: the folder nowhere does not exist"},
        {{"in.wav", ""}, 2, "an empty file name names no file"},
        {{"--trace", "", "in.wav", "out.wav"}, 2, "--trace needs a file name, not an empty one"},
        {{"--to", "0", "--trace", "t.csv", "in.wav", "out.wav"},
         2,
         "--to 0 leaves nothing of the audio (0.1 s) to plot or trace"},
        {{"--from", "0.5", "--to", "9", "--plot", "p.png", "in.wav", "out.wav"},
         2,
         "--from 0.5 --to 9 leaves nothing of the audio (0.1 s) to plot or trace"},
        {{"--out-dir", "in.wav", "in.wav"}, 1, "in.wav: is a file, not a folder"},
        {{"--out-dir", ".", "-"}, 2, "--out-dir takes files: standard input (-) has no name to write it under"},
        {{"--same-format", "in.ogg", "out.wav"}, 1, "out.wav: WAV files cannot hold the input's encoding (Vorbis)"},
        {{"in.wav", "out.mp4"},
         2,
         "out.mp4: unknown extension .mp4; the extensions are .wav, .w64, .rf64, .flac, .aif, .aiff, .caf, .ogg, .oga, "
         ".opus, .mp3 "
         "(or give --type)"},
        {{"--type", "mp4", "in.wav", "out.wav"},
         2,
         "--type mp4: the types are wav, w64, rf64, flac, aiff, caf, ogg, opus, mp3"},
        {{"in.wav", "out.opus"},
         1,
         "out.opus: Opus holds 8, 12, 16, 24 or 48 kHz, not 44100 Hz; resample the input first, for example with: "
         "sox in.wav -r 48000 out.wav"},
    };
    for (const bool outputExists : {false, true}) {
        if (outputExists) std::ofstream(at("out.wav")) << "an earlier render, to be kept";
        for (const Case& c : cases) {
            const auto before = snapshot();
            const ToolRun r = run(c.args);
            const std::string what = c.args[c.args.size() - 2] + " " + c.args.back();
            EXPECT_EQ(r.status, c.status) << what;
            expectOneErrorLine(r, c.message);
            EXPECT_EQ(snapshot(), before) << what << (outputExists ? " with an earlier output" : "");
        }
    }
}

TEST_F(RenderTool, SameFormatKeepsTheInputsEncodingSampleForSample)
{
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                           SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                           SF_FORMAT_AIFF | SF_FORMAT_PCM_S8};
    const std::vector<float> input = testAudio(2, 12000);
    for (const int format : formats) {
        const std::string in = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC   ? "in.flac"
                               : (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? "in.aiff"
                                                                                 : "in.wav";
        writeAudio(at(in), input, 2, 44100, format);
        // Bypassed in the input's own encoding and container: every sample back unchanged.
        ASSERT_EQ(run({"--same-format", "--set", "Bypass=1", in, "same." + in.substr(3)}).status, 0)
            << std::hex << format;
        const Audio same = readAudio(at("same." + in.substr(3)));
        EXPECT_EQ(same.info.format & SF_FORMAT_SUBMASK, format & SF_FORMAT_SUBMASK) << std::hex << format;
        EXPECT_EQ(readIntegers(at("same." + in.substr(3))), readIntegers(at(in))) << std::hex << format;
    }
}

// Every container, chosen by extension and by --type, read back whole: the
// frames, channels and rate, and the samples within what the encoding keeps.
TEST_F(RenderTool, EveryContainerRoundTrips)
{
    struct Case {
        const char* name;
        int major;
        int subtype;
        double largestError;   // of any sample, relative to full scale
        double relativeError;  // for a lossy encoding: of the whole, relative to the signal
    };
    const Case cases[] = {
        {"out.wav", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT, 0.0, 0.0},
        {"out.WAV", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT, 0.0, 0.0},
        {"out.w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, 0.0, 0.0},
        {"out.rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT, 0.0, 0.0},
        {"out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 1.0 / (1 << 23), 0.0},
        {"out.aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 0.0, 0.0},
        {"out.aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 0.0, 0.0},
        {"out.caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, 0.0, 0.0},
        // Lossy: the waveform comes back, its noise only roughly (about 0.2
        // here); a shift by a single frame would give about 1.
        {"out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, 1.0, 0.35},
        {"out.opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, 1.0, 0.35},
        {"out.oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, 1.0, 0.35},
        // MP3 adds its encoder's delay, which libsndfile takes off again
        // from the LAME header; the waveform comes back as roughly as Vorbis's.
        {"out.mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, 1.0, 0.35},
    };
    const std::vector<float> input = testAudio(2, 48000 + 77);
    writeAudio(at("in.wav"), input, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const bool byType : {false, true}) {
        for (const Case& c : cases) {
            const std::string type = fs::path(c.name).extension().string().substr(1);
            const std::string output = byType ? "typed" : c.name;
            std::vector<std::string> args = {"--set", "Bypass=1", "in.wav", output};
            if (byType) args.insert(args.begin(), {"--type", type});
            const ToolRun r = run(args);
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
            const Audio out = readAudio(at(output));
            EXPECT_EQ(out.info.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
            EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, c.subtype) << c.name;
            EXPECT_EQ(out.info.channels, 2) << c.name;
            EXPECT_EQ(out.info.samplerate, 48000) << c.name;
            ASSERT_EQ(out.samples.size(), input.size()) << c.name;
            double largest = 0.0, error = 0.0, signal = 0.0;
            for (std::size_t i = 0; i < input.size(); ++i) {
                const double e = out.samples[i] - input[i];
                largest = std::max(largest, std::fabs(e));
                error += e * e;
                signal += double(input[i]) * input[i];
            }
            if (c.relativeError == 0.0)
                EXPECT_LE(largest, c.largestError) << c.name;
            else
                EXPECT_LE(std::sqrt(error / signal), c.relativeError) << c.name;
        }
    }
}

// A WAV output is written as RF64 that gives itself back as WAV while its
// data stays below 4 GiB: the header keeps room (a JUNK chunk) for the
// 64-bit sizes it would need.
TEST_F(RenderTool, WavOutputKeepsRoomForSixtyFourBitSizes)
{
    writeAudio(at("in.wav"), testAudio(1, 1000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(run({"in.wav", "out.wav"}).status, 0);
    const std::string header = contentsOf(work_ / "out.wav").substr(0, 16);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 8), "WAVEJUNK");
}

// Past 4 GiB a WAV output becomes RF64, with its sizes in 64 bits. Shown on
// a stream, so that the 4.3 GB pass through a FIFO and no disk: the tool
// has libsndfile write the header as it would at the end of a file of that
// length. The input is 3.1 hours of 16-bit stereo silence, a sparse file.
TEST_F(RenderTool, AWavStreamPastFourGibibytesIsRf64WithItsSizes)
{
    constexpr std::uint64_t kFrames = 537'000'000;  // 8 bytes a frame: 4'296'000'000 bytes of float
    constexpr std::uint64_t kDataBytes = kFrames * 8;
    static_assert(kDataBytes > 0xffffffffULL);
    writeSilentWav(at("in.wav"), kFrames);
    ASSERT_EQ(::mkfifo(at("stream").c_str(), 0644), 0);

    std::string header(256, '\0');
    std::uint64_t bytes = 0;
    unsigned char anyBits = 0;
    std::thread reader([&] {
        std::ifstream stream(at("stream"), std::ios::binary);
        stream.read(header.data(), std::streamsize(header.size()));
        bytes = std::uint64_t(stream.gcount());
        std::vector<char> chunk(1 << 20);
        while (stream.read(chunk.data(), std::streamsize(chunk.size())) || stream.gcount() > 0) {
            for (std::streamsize i = 0; i < stream.gcount(); ++i) anyBits |= static_cast<unsigned char>(chunk[i]);
            bytes += std::uint64_t(stream.gcount());
        }
    });
    const ToolRun r = run({"--quiet", "--type", "wav", "in.wav", "stream"});
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    auto u64At = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(header[at + i]);
        return v;
    };
    EXPECT_EQ(header.substr(0, 4), "RF64");
    EXPECT_EQ(header.substr(8, 8), "WAVEds64");
    const std::size_t data = header.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(u64At(28), kDataBytes) << "the data size in the ds64 chunk";
    EXPECT_EQ(u64At(36), kFrames) << "the frame count in the ds64 chunk";
    EXPECT_EQ(u64At(20), bytes - 8) << "the RIFF size in the ds64 chunk";
    EXPECT_EQ(bytes, data + 8 + kDataBytes) << "the header and every sample, nothing after";
    EXPECT_EQ(anyBits, 0) << "silence in, silence out";
}

// Inputs that lie: cut short, damaged, of no stated length, empty. Each is
// made here from a good file; a lie is an error that leaves every file as it
// was, with or without an earlier output.
TEST_F(RenderTool, InputsAreReadToTheirTruthOrRefused)
{
    const int frames = 44100;
    const std::vector<float> audio = testAudio(2, frames);
    auto write = [&](const std::string& name, int format) {
        writeAudio(at(name), audio, 2, 44100, format);
        return contentsOf(work_ / name);
    };
    auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    };
    auto damaged = [](std::string bytes) {
        for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 2000; ++i) bytes[i] = char(0x55);
        return bytes;
    };
    const std::string wav = write("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string flac = write("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string ogg = write("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string au = write("whole.au", SF_FORMAT_AU | SF_FORMAT_PCM_16);
    save("half.wav", wav.substr(0, wav.size() / 2));
    save("half.au", au.substr(0, au.size() / 2));
    save("half.flac", flac.substr(0, flac.size() / 2));
    save("damaged.flac", damaged(flac));
    save("half.ogg", ogg.substr(0, ogg.size() / 2));
    save("damaged.ogg", damaged(ogg));
    writeAudio(at("empty.wav"), {}, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(at("empty.ogg"), {}, 2, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    // A WAV written to a pipe: its sizes say "unknown".
    std::string streamed = wav;
    for (std::size_t at : {std::size_t(4), streamed.find("data") + 4}) std::memset(streamed.data() + at, 0xff, 4);
    save("streamed.wav", streamed);
    // Cut short, its RIFF size left "unknown": only the data chunk's size tells.
    std::string halfStreamed = streamed.substr(0, wav.size() / 2);
    std::memcpy(halfStreamed.data() + halfStreamed.find("data") + 4, wav.data() + wav.find("data") + 4, 4);
    save("half-streamed.wav", halfStreamed);
    std::string streamedAu = au;
    std::memset(streamedAu.data() + 8, 0xff, 4);
    save("streamed.au", streamedAu);

    struct Case {
        const char* input;
        int status;
        const char* message;  // for a failure
        std::int64_t frames;  // for a success; -1: whatever the decoder gives before the cut
    };
    const Case cases[] = {
        {"whole.wav", 0, "", frames},
        {"whole.flac", 0, "", frames},
        {"whole.ogg", 0, "", frames},
        {"streamed.wav", 0, "", frames},
        {"whole.au", 0, "", frames},
        {"streamed.au", 0, "", frames},
        // An Ogg cut short closes no stream with its last page.
        {"half.ogg", 1, "half.ogg: the Ogg stream stops early", 0},
        {"half.wav", 1, "half.wav: is cut short: its header declares", 0},
        {"half.au", 1, "half.au: is cut short: its header declares", 0},
        {"half-streamed.wav", 1, "half-streamed.wav: is cut short: its header declares", 0},
        {"half.flac", 1, "half.flac: the audio ends after", 0},
        {"damaged.flac", 1, "damaged.flac: the audio ends after", 0},
        {"damaged.ogg", 1, "damaged.ogg: is damaged: parts of its stream are missing", 0},
        {"empty.wav", 1, "empty.wav: holds no audio", 0},
        {"empty.ogg", 1, "empty.ogg: holds no audio", 0},
    };
    for (const bool outputExists : {false, true}) {
        for (const Case& c : cases) {
            fs::remove(work_ / "out.wav");
            if (outputExists) std::ofstream(at("out.wav")) << "an earlier render, to be kept";
            const auto before = snapshot();
            const ToolRun r = run({c.input, "out.wav"});
            EXPECT_EQ(r.status, c.status) << c.input << ": " << r.err;
            if (c.status != 0) {
                expectOneErrorLine(r, c.message);
                EXPECT_EQ(snapshot(), before) << c.input << (outputExists ? " with an earlier output" : "");
                continue;
            }
            const Audio out = readAudio(at("out.wav"));
            if (c.frames >= 0)
                EXPECT_EQ(out.info.frames, c.frames) << c.input;
            else
                EXPECT_GT(out.info.frames, 0) << c.input;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f s", double(out.info.frames) / 44100);
            EXPECT_NE(r.out.find(std::string("input   ") + c.input + ": " + seconds), std::string::npos) << r.out;
        }
    }
}

// Every input kind gives what the file gives: a path, a FIFO (opened once),
// "-" on a pipe or on a file, /dev/stdin on a pipe; every container, whole
// and cut short, with and without an earlier output. A cut-short input is
// an error that leaves every file as it was. A WAV or AIFF that a writer
// streamed (sizes 0xFFFFFFFF or 0, or sox's placeholders, sox's own AIFF
// here) tells no length and is read to its end.
TEST_F(RenderTool, EveryInputKindReadsAsTheFileDoes)
{
    const int frames = 24000;
    const std::vector<float> audio = testAudio(2, frames);
    auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    };
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    struct Container {
        const char* name;
        int format;  // 0: made from the WAV
        bool declaresLength;
    };
    const Container containers[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"ffffffff.wav", 0, false},
        {"zero.wav", 0, false},
        {"sox.wav", 0, false},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"sox.aiff", 0, false},
    };
    writeAudio(at("in.wav"), audio, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = contentsOf(work_ / "in.wav");
    const std::size_t riffSize = 4, dataSize = wav.find("data") + 4;
    auto streamedWav = [&](std::uint32_t riff, std::uint32_t data) {
        std::string bytes = wav;
        bytes.replace(riffSize, 4, le32(riff));
        bytes.replace(dataSize, 4, le32(data));
        return bytes;
    };
    for (const Container& c : containers) {
        const std::string name = std::string("in.") + c.name;
        if (c.format)
            writeAudio(at(name), audio, 2, 48000, c.format);
        else if (name == "in.ffffffff.wav")
            save(name, streamedWav(0xffffffff, 0xffffffff));
        else if (name == "in.zero.wav")
            save(name, streamedWav(0, 0));
        else if (name == "in.sox.aiff")
            ASSERT_EQ(shell("sox in.wav -t aiff - | cat > in.sox.aiff").status, 0);
        else
            save(name, streamedWav(0x7ffff000 + std::uint32_t(dataSize) - 4, 0x7ffff000));  // as sox leaves them
        const std::string whole = contentsOf(work_ / name);
        if (c.declaresLength) save(std::string("half.") + c.name, whole.substr(0, whole.size() / 2));
    }
    const std::string fifo = (logs_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The command that gives IN to the tool as OUT.
    const std::vector<std::pair<const char*, std::string>> kinds = {
        {"file", "\"$MORVANE_RENDER\" --quiet IN out.wav"},
        {"FIFO",
         "timeout 60 cat IN > " + fifo + " & \"$MORVANE_RENDER\" --quiet " + fifo + " out.wav; s=$?; wait; exit $s"},
        {"- on a pipe", "cat IN | \"$MORVANE_RENDER\" --quiet - out.wav"},
        {"- on a file", "\"$MORVANE_RENDER\" --quiet - out.wav < IN"},
        {"/dev/stdin on a pipe", "cat IN | \"$MORVANE_RENDER\" --quiet /dev/stdin out.wav"},
    };
    auto runKind = [&](const std::string& command, const std::string& input) {
        std::string script = command;
        script.replace(script.find("IN"), 2, input);
        return shell(script);
    };
    for (const Container& c : containers) {
        SCOPED_TRACE(c.name);
        fs::remove(work_ / "out.wav");
        ASSERT_EQ(run({"--quiet", std::string("in.") + c.name, "out.wav"}).status, 0);
        const std::string reference = contentsOf(work_ / "out.wav");
        EXPECT_EQ(readAudio(at("out.wav")).info.frames, frames);
        for (const auto& [kind, command] : kinds) {
            SCOPED_TRACE(kind);
            for (const bool outputExists : {false, true}) {
                fs::remove(work_ / "out.wav");
                if (outputExists) std::ofstream(at("out.wav")) << "an earlier render, to be kept";
                const ToolRun whole = runKind(command, std::string("in.") + c.name);
                EXPECT_EQ(whole.status, 0) << whole.err;
                EXPECT_TRUE(contentsOf(work_ / "out.wav") == reference) << "not what the file gives";
                if (!c.declaresLength) continue;
                if (outputExists)
                    std::ofstream(at("out.wav")) << "an earlier render, to be kept";
                else
                    fs::remove(work_ / "out.wav");
                const auto before = snapshot();
                const ToolRun cut = runKind(command, std::string("half.") + c.name);
                EXPECT_EQ(cut.status, 1);
                expectOneErrorLine(cut, "cut short");
                EXPECT_EQ(snapshot(), before);
            }
        }
    }
}

// The peak the report gives for the output is the peak of the file, as
// its samples were written: clipped for an integer encoding, kept above full
// scale in float, where a warning names the MasterGain that brings it under
// full scale, and does so.
TEST_F(RenderTool, ReportedPeaksAreTheFilesPeaks)
{
    writeAudio(at("in.wav"), testAudio(2, 24000), 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto reportedOutputPeak = [](const std::string& report) {
        const std::size_t at = report.find("output ");
        return at == std::string::npos ? NAN : std::strtod(report.c_str() + at + 7, nullptr);
    };
    auto peakOf = [&](const std::string& name) {
        float peak = 0.0f;
        for (float x : readAudio(at(name)).samples) peak = std::max(peak, std::fabs(x));
        return 20.0 * std::log10(peak);
    };
    struct Case {
        std::vector<std::string> args;
        const char* output;
        bool aboveFullScale;
    };
    const Case cases[] = {
        {{"--set", "MasterGain=+24dB"}, "loud.wav", true},
        {{"--set", "MasterGain=+24dB"}, "loud.flac", true},
        {{"--set", "MasterGain=+24dB", "--same-format"}, "loud16.wav", true},
        {{"--set", "MasterGain=+24dB", "--set", "Attack=+64"}, "loud.aiff", true},
        {{"--set", "Attack=-64"}, "quiet.flac", false},
        {{"--set", "Attack=-64"}, "quiet.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--quiet", "in.wav", c.output});
        const ToolRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(reportedOutputPeak(r.out), peakOf(c.output), 0.05 + 1e-9) << r.out;
        const std::size_t gain = r.err.find("--set MasterGain=");
        EXPECT_EQ(gain != std::string::npos, c.aboveFullScale) << r.err;
        if (gain == std::string::npos) continue;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The value named brings the file under full scale.
        const std::size_t value = gain + std::string("--set ").size();
        args = c.args;
        std::replace(args.begin(), args.end(), std::string("MasterGain=+24dB"),
                     r.err.substr(value, r.err.find(' ', value) - value));
        args.insert(args.end(), {"--quiet", "in.wav", "under.wav"});
        const ToolRun under = run(args);
        ASSERT_EQ(under.status, 0) << under.err;
        EXPECT_LT(peakOf("under.wav"), 0.0);
        EXPECT_EQ(under.err, "");
    }
}

// NaN and infinities in the input, passed untouched by Bypass: a format that
// cannot hold them refuses, naming the first, and writes nothing, to a file
// or to a pipe; float keeps them, and the report says the peaks are not
// finite.
TEST_F(RenderTool, BypassedNonFiniteSamplesAreKeptOrRefused)
{
    std::vector<float> audio = testAudio(2, 24000);
    audio[2 * 12000 + 1] = NAN;
    audio[2 * 18000] = INFINITY;
    writeAudio(at("in.wav"), audio, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string message =
        "in.wav: the sample at 0.250 s (frame 12000), right channel, is NaN; Bypass passes it untouched";
    std::ofstream(at("out.flac")) << "an earlier render, to be kept";
    const auto before = snapshot();
    for (const std::string type : {"flac", "ogg", "opus"}) {
        SCOPED_TRACE(type);
        const ToolRun r = run({"--quiet", "--set", "Bypass=1", "--type", type, "in.wav", "out.flac"});
        EXPECT_EQ(r.status, 1);
        expectOneErrorLine(r, message);
        EXPECT_EQ(snapshot(), before);
        const ToolRun piped = shell("\"$MORVANE_RENDER\" --quiet --set Bypass=1 --type " + type + " in.wav - | wc -c");
        EXPECT_EQ(piped.out, "0\n");
        EXPECT_NE(piped.err.find(message), std::string::npos) << piped.err;
    }
    const ToolRun kept = run({"--set", "Bypass=1", "in.wav", "float.wav"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    const Audio out = readAudio(at("float.wav"));
    EXPECT_TRUE(sameBits(out.samples, audio));
    EXPECT_NE(kept.out.find("peak        input not finite   output not finite   change not finite"), std::string::npos)
        << kept.out;
    EXPECT_EQ(kept.out.find("nan"), std::string::npos) << kept.out;
}

// An Ogg stream whose last page promises more frames (its granule
// position) than decode from it ends early, though every page is whole and
// its last closes the stream: the last page's granule position is raised
// here by a second and its checksum made again.
TEST_F(RenderTool, AnOggStreamThatDecodesShortOfItsLastGranuleIsAnError)
{
    for (const int format : {SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_OGG | SF_FORMAT_OPUS}) {
        writeAudio(at("in.ogg"), testAudio(2, 24000), 2, 48000, format);
        std::string bytes = contentsOf(work_ / "in.ogg");
        const std::size_t last = bytes.rfind("OggS");
        ASSERT_NE(last, std::string::npos);
        ASSERT_NE(bytes[last + 5] & 0x04, 0) << "the last page closes the stream";
        std::uint64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = granule << 8 | static_cast<unsigned char>(bytes[last + 6 + i]);
        granule += 48000;
        for (int i = 0; i < 8; ++i) bytes[last + 6 + i] = char(granule >> (8 * i));
        // Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first,
        // over the page with its checksum field zero.
        std::memset(bytes.data() + last + 22, 0, 4);
        std::uint32_t crc = 0;
        for (std::size_t i = last; i < bytes.size(); ++i) {
            crc ^= std::uint32_t(static_cast<unsigned char>(bytes[i])) << 24;
            for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
        }
        for (int i = 0; i < 4; ++i) bytes[last + 22 + i] = char(crc >> (8 * i));
        std::ofstream(at("long.ogg"), std::ios::binary) << bytes;
        std::ofstream(at("out.wav")) << "an earlier render, to be kept";
        const auto before = snapshot();
        const ToolRun r = run({"--quiet", "long.ogg", "out.wav"});
        EXPECT_EQ(r.status, 1) << std::hex << format;
        expectOneErrorLine(r, "long.ogg: its last page says");
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(RenderTool, PlotAndTraceOfAHostileFileNameInjectNothing)
{
    // Quotes, a newline and gnuplot's shell escape in the names.
    const std::string name = "it's \"odd\"\n! touch pwned; system('touch pwned').wav";
    writeAudio(at(name), testAudio(1, 44100), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun r = run(
        {"--plot", "levels 'x'\n.png", "--trace", "levels.csv", "--from", "0.2", "--to", "0.7", name, "out'\n.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work_ / "pwned"));
    EXPECT_EQ(contentsOf(work_ / "levels 'x'\n.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // At the defaults the machine only delays the audio; with that measured
    // latency left out, output and input levels agree point for point.
    std::istringstream trace(contentsOf(work_ / "levels.csv"));
    std::string row;
    std::getline(trace, row);
    EXPECT_EQ(row, "time_s,input_dbfs,output_dbfs,change_db,lift_db,cut_db");
    int rows = 0;
    for (; std::getline(trace, row); ++rows) {
        double time, input, output;
        char change[16];
        ASSERT_EQ(std::sscanf(row.c_str(), "%lf,%lf,%lf,%15[^,]", &time, &input, &output, change), 4) << row;
        EXPECT_GE(time, 0.2 - 0.005);
        EXPECT_LT(time, 0.7);
        EXPECT_EQ(input, output) << row;
        EXPECT_TRUE(std::string(change) == "0.00" || (std::string(change) == "nan" && input < -80.0)) << row;
        EXPECT_EQ(row.substr(row.size() - 10), ",0.00,0.00") << row;  // no gain but 1 at all
    }
    EXPECT_NEAR(rows, 100, 1);  // 0.5 s in points of 5 ms
}

// The numbers of a trace's rows, column by column.
std::vector<std::vector<double>> traceNumbers(const std::string& csv)
{
    std::istringstream lines(csv);
    std::string row;
    std::getline(lines, row);  // the header
    std::vector<std::vector<double>> rows;
    while (std::getline(lines, row)) {
        std::vector<double> numbers;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, ',');)
            numbers.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(numbers);
    }
    return rows;
}

// Lift and cut in dB, on the meters' scales, of the gains output over input
// (lined up) over frames [from, to) of `channels` interleaved channels;
// frames whose input is zero show no gain.
std::pair<double, double> metersOfRatios(const Audio& in, const Audio& out, int channels, std::int64_t from,
                                         std::int64_t to)
{
    double lowest = 1.0, highest = 1.0;
    for (std::int64_t n = from * channels; n < to * channels; ++n) {
        const float x = in.samples[n];
        if (x == 0.0f) continue;
        lowest = std::min(lowest, double(out.samples[n]) / x);
        highest = std::max(highest, double(out.samples[n]) / x);
    }
    using morvane::engine::kCutScale;
    using morvane::engine::kLiftScale;
    return {std::clamp(20.0 * std::log10(highest), kLiftScale.minimumDb, kLiftScale.maximumDb),
            std::clamp(20.0 * std::log10(lowest), kCutScale.minimumDb, kCutScale.maximumDb)};
}

// The trace's lift and cut at each point against the gains the output file
// shows for that point's frames. With calls of one frame they are those
// gains; with longer calls a point shows all the calls reaching into it, so
// at least those.
TEST_F(RenderTool, TraceShowsTheGainsAppliedToEachPoint)
{
    const int channels = 2, rate = 44100;
    const std::int64_t pointFrames = std::llround(rate * 0.005);  // the trace's 5 ms
    writeAudio(at("in.wav"), testAudio(channels, rate), channels, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const struct {
        std::vector<std::string> settings;
        const char* block;
    } cases[] = {
        {{"--set", "Attack=+46", "--set", "Release=-44"}, "1"},
        {{"--set", "Attack=+46", "--set", "Release=-44"}, "256"},
        {{"--set", "MasterGain=+12dB"}, "256"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.settings;
        args.insert(args.end(), {"--block", c.block, "--trace", "gains.csv", "in.wav", "out.wav"});
        const ToolRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio in = readAudio(at("in.wav")), out = readAudio(at("out.wav"));
        const std::vector<std::vector<double>> rows = traceNumbers(contentsOf(work_ / "gains.csv"));
        ASSERT_EQ(rows.size(), std::size_t((rate + pointFrames - 1) / pointFrames));
        double liftSeen = 0.0, cutSeen = 0.0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << c.settings[1] << ", calls of " << c.block << ", point " << k);
            const std::int64_t from = k * pointFrames;
            const auto [lift, cut] =
                metersOfRatios(in, out, channels, from, std::min<std::int64_t>(from + pointFrames, rate));
            const double traceLift = rows[k][4], traceCut = rows[k][5];
            if (c.settings[1] == "MasterGain=+12dB") {
                ASSERT_EQ(traceLift, 12.0);
                ASSERT_EQ(traceCut, 0.0);
            } else if (std::string(c.block) == "1") {
                ASSERT_NEAR(traceLift, lift, 0.05);
                ASSERT_NEAR(traceCut, cut, 0.05);
            } else {
                ASSERT_GE(traceLift, lift - 0.01);
                ASSERT_LE(traceCut, cut + 0.01);
            }
            liftSeen = std::max(liftSeen, traceLift);
            cutSeen = std::min(cutSeen, traceCut);
        }
        EXPECT_GT(liftSeen - cutSeen, 6.0);  // gains worth looking at
    }
}

TEST_F(RenderTool, PlotsAlwaysDrawOrReplaceNothing)
{
    std::vector<float> quiet = testAudio(1, 44100);
    for (float& x : quiet) x *= 1e-5f;  // about -100 dBFS
    writeAudio(at("silence.wav"), std::vector<float>(44100, 0.0f), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(at("quiet.wav"), quiet, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const char* input : {"silence.wav", "quiet.wav"}) {
        fs::remove(work_ / "levels.png");
        const ToolRun r = run({"--plot", "levels.png", input, "out.wav"});
        ASSERT_EQ(r.status, 0) << input << ": " << r.err;
        EXPECT_EQ(contentsOf(work_ / "levels.png").substr(0, 8), "\x89PNG\r\n\x1a\n") << input;
    }

    // Stand-ins for gnuplot: one that fails, one that writes nothing, one
    // that stops half way through its picture.
    const std::string picture = contentsOf(work_ / "levels.png");
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"echo 'line 3: all points y value undefined!' >&2; exit 1",
         "levels.png: gnuplot failed (line 3: all points y value undefined!)"},
        {"cat >/dev/null", "levels.png: gnuplot did not draw a whole picture"},
        {"cat >/dev/null; head -c 1000 \"$PICTURE\"", "levels.png: gnuplot did not draw a whole picture"},
    };
    fs::create_directory(logs_ / "bin");
    ::setenv("PICTURE", (logs_ / "picture.png").c_str(), 1);
    std::ofstream(logs_ / "picture.png", std::ios::binary) << picture;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", ((logs_ / "bin").string() + ":" + path).c_str(), 1);
    for (const Case& c : cases) {
        std::ofstream(logs_ / "bin" / "gnuplot") << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(logs_ / "bin" / "gnuplot", fs::perms::owner_all);
        std::ofstream(at("levels.png")) << "the old picture";
        fs::remove(work_ / "out.wav");
        const ToolRun r = run({"--plot", "levels.png", "quiet.wav", "out.wav"});
        EXPECT_EQ(r.status, 1) << c.script;
        expectOneErrorLine(r, c.message);
        EXPECT_EQ(contentsOf(work_ / "levels.png"), "the old picture") << c.script;
        EXPECT_EQ(readAudio(at("out.wav")).info.frames, 44100) << c.script;
    }
    ::setenv("PATH", path.c_str(), 1);
}

// The picture's kind follows the extension (.png, .svg, any letter case),
// and its title says each changed setting as --set writes it and what it
// does. A picture cut short replaces nothing, as a PNG does not.
TEST_F(RenderTool, PlotsAreOfTheirExtensionsKindWithTheSettingsInWords)
{
    writeAudio(at("in.wav"), testAudio(1, 22050), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun r = run({"--quiet",
                           "--set",
                           "Attack=+48",
                           "--set",
                           "Release=-44",
                           "--set",
                           "Bypass=1",
                           "--set",
                           "MasterGain=-3dB",
                           "--set",
                           "TC1a=220Hz",
                           "--set",
                           "StereoMode=Unlinked",
                           "--set",
                           "Mix=50%",
                           "--set",
                           "DetectorLP=4000Hz",
                           "--plot",
                           "levels.svg",
                           "in.wav",
                           "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = contentsOf(work_ / "levels.svg");
    EXPECT_EQ(svg.substr(0, 5), "<?xml");
    for (const char* words :
         {"kv morvane2:  in.wav  ->  out.wav", "MasterGain=-3.0dB: output gain", "Bypass=on: audio passes untouched",
          "Attack=+48: attacks emphasised", "Release=-44: tails suppressed", "TC1a=221Hz: fast attack smoother",
          "StereoMode=unlinked: left and right each their own gain", "Mix=50%: shaped against dry",
          "DetectorLP=4048Hz: detector ignores the highs"})
        EXPECT_NE(svg.find(words), std::string::npos) << words;
    ASSERT_EQ(run({"--quiet", "--plot", "LEVELS.PNG", "in.wav", "out.wav"}).status, 0);
    EXPECT_EQ(contentsOf(work_ / "LEVELS.PNG").substr(0, 8), "\x89PNG\r\n\x1a\n");

    fs::create_directory(logs_ / "bin");
    std::ofstream(logs_ / "picture.svg") << svg;
    std::ofstream(logs_ / "bin" / "gnuplot")
        << "#!/bin/sh\ncat >/dev/null; head -c 1000 " << (logs_ / "picture.svg") << "\n";
    fs::permissions(logs_ / "bin" / "gnuplot", fs::perms::owner_all);
    const ToolRun cut = shell("PATH=" + (logs_ / "bin").string() +
                              ":$PATH \"$MORVANE_RENDER\" --quiet --plot levels.svg in.wav out.wav");
    EXPECT_EQ(cut.status, 1);
    expectOneErrorLine(cut, "levels.svg: gnuplot did not draw a whole picture");
    EXPECT_EQ(contentsOf(work_ / "levels.svg"), svg);
}

// --list speaks as the plugins' texts do: each range's ends, the default
// and the value chosen, in the parameter's unit.
TEST_F(RenderTool, ListShowsRangesDefaultsAndTheChosenValuesInTheirUnits)
{
    const ToolRun r = run({"--list", "--set", "attack=+36", "--set", "DELAY=0.02ms", "--set", "StereoMode=mid/side",
                           "--set", "DetectorHP=150Hz", "--set", "mix=70%"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {
             "\nparameter       range                       default  value\n",
             "\nMasterGain      -24.0 dB..+24.0 dB          0.0 dB   0.0 dB\n",
             "\nBypass          off/on                      Off      Off\n",
             "\nAttack          -64..+64                    0        +36\n",
             "\nTC1a            1.00 Hz..1000 Hz            104 Hz   104 Hz\n",
             "\nTC2r            0.100 Hz..10.0 Hz           1.00 Hz  1.00 Hz\n",
             "\nRr              0.227 ms..227 ms            47.4 ms  47.4 ms\n",
             "\nDelay           0.02 ms..11.63 ms           2.47 ms  0.02 ms\n",
             "\nMix             0 %..100 %                  100 %    70 %\n",
             "\nCeiling         off/on                      Off      Off\n",
             "\nCeilingLevel    -24.0 dB..0.0 dB            -1.0 dB  -1.0 dB\n",
             "\nStereoMode      Linked, Unlinked, Mid/Side  Linked   Mid/Side\n",
             "\nDetectorHP      off, 20.0 Hz..2000 Hz       Off      152 Hz\n",
             "\nDetectorLP      500 Hz..20000 Hz, off       Off      Off\n",
             "\nDeltaListen     off/on                      Off      Off\n",
         })
        EXPECT_NE(("\n" + r.out).find(line), std::string::npos) << line << " in\n" << r.out;
    for (const auto& p : morvane::testing::kExpectedPluginParameters)
        EXPECT_NE(r.out.find(std::string("\n") + p.shortName + " "), std::string::npos) << p.shortName;
}

TEST_F(RenderTool, DemoRendersTheBuiltInLoop)
{
    const ToolRun r = run({"--demo", "--set", "Bypass=1", "loop.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio loop = readAudio(at("loop.wav"));
    EXPECT_EQ(loop.info.channels, 2);
    EXPECT_EQ(loop.info.samplerate, 44100);
    EXPECT_EQ(loop.info.frames, std::int64_t(10.2 * 44100));
    float peak = 0.0f;
    for (float x : loop.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(20.0 * std::log10(peak), -9.0, 0.001);
    EXPECT_NE(r.out.find("snare, ghost"), std::string::npos) << r.out;
}

}  // namespace
