// The render tool's audio: what it makes of the input, how it reads inputs
// that lie about themselves, the containers it writes and its pictures.
#include "render_tool_fixture.h"

#include <thread>

#include "host/gain_meters.h"

namespace {

using namespace morvane::render_testing;

// Every parameter's name, in order, as the tool lists them in its messages.
std::string parameterNames()
{
    std::string names;
    for (const auto& p : morvane::testing::kExpectedParameters)
        names += (names.empty() ? "" : ", ") + std::string(p.name);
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
    const std::vector<std::string> settings = {"--block", "77",         "--set", "attack=110",
                                               "--set",   "RELEASE=30", "--set", "Delay=40"};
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
            EXPECT_EQ(r.err, "");
            const Audio out = readAudio(at("out.wav"));
            EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
            EXPECT_EQ(out.info.samplerate, c.rate);
            EXPECT_EQ(out.info.channels, c.channels);
            const std::vector<float> expected = keepLatency
                                                    ? throughMachine(input, c.channels, c.rate, bytes, 77)
                                                    : alignedThroughMachine(input, c.channels, c.rate, bytes, 77);
            EXPECT_TRUE(sameBits(out.samples, expected))
                << c.channels << " channels, " << c.frames << " frames" << (keepLatency ? ", latency kept" : "");
        }
    }
    const std::vector<float> last = readAudio(at("out.wav")).samples;
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](float x) { return x == 0.0f; }))
        << "a frame kept with its latency lies beyond the end";
}

TEST_F(RenderTool, NeutralSettingsGiveTheInputBackBitForBit)
{
    // Full-scale noise in float, not on any integer grid.
    const std::vector<float> input =
        morvane::testing::interleave(morvane::testing::noise(20011, 0.9f, 3), morvane::testing::noise(20011, 0.9f, 4));
    for (const int rate : {44100, 192000}) {
        writeAudio(at("in.wav"), input, 2, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (const char* delay : {"Delay=27", "Delay=128"}) {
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
        {{"--set", "Attack=129", "in.wav", "out.wav"}, 2, "'Attack=129': Attack takes 0..128"},
        {{"--set", "bypass=2", "in.wav", "out.wav"}, 2, "'bypass=2': Bypass takes 0..1"},
        {{"--set", "Ra=-1", "in.wav", "out.wav"}, 2, "'Ra=-1': Ra takes 0..128"},
        {{"in.wav", "in.wav"}, 1, "OUTPUT file in.wav is the INPUT file too; refusing to write over it"},
        {{"in.wav", "sub/../in.wav"}, 1, "OUTPUT file sub/../in.wav is the INPUT file too"},
        {{"in.wav", "out.wav", "--plot", "out.wav"}, 1, "--plot file out.wav is the OUTPUT file too"},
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
        {{"--same-format", "in.ogg", "out.wav"}, 1, "out.wav: WAV files cannot hold the input's encoding (Vorbis)"},
        {{"in.wav", "out.mp3"},
         2,
         "out.mp3: unknown extension .mp3; the extensions are .wav, .w64, .rf64, .flac, .aif, .aiff, .caf, .ogg, .opus "
         "(or give --type)"},
        {{"--type", "mp3", "in.wav", "out.wav"},
         2,
         "--type mp3: the types are wav, w64, rf64, flac, aiff, caf, ogg, opus"},
        {{"in.wav", "out.opus"}, 1, "out.opus: Opus holds 8, 12, 16, 24 or 48 kHz, not 44100 Hz"},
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
    {
        auto le = [](std::uint64_t v, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xff);
            return out;
        };
        std::ofstream in(at("in.wav"), std::ios::binary);
        in << "RIFF" << le(36 + kFrames * 4, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(48000, 4)
           << le(48000 * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(kFrames * 4, 4);
    }
    fs::resize_file(work_ / "in.wav", 44 + kFrames * 4);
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
        // An Ogg cut short tells no length: read to its end, it holds what it gives.
        {"half.ogg", 0, "", -1},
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
    using morvane::host::kCutScale;
    using morvane::host::kLiftScale;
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
        {{"--set", "Attack=110", "--set", "Release=20"}, "1"},
        {{"--set", "Attack=110", "--set", "Release=20"}, "256"},
        {{"--set", "MasterGain=96"}, "256"},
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
            if (c.settings[1] == "MasterGain=96") {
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

TEST_F(RenderTool, ListShowsRangesDefaultsAndTheMachinesTextForTheChosenValue)
{
    const ToolRun r = run({"--list", "--set", "attack=100", "--set", "DELAY=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes chosen = kDefaults;
    chosen[morvane::params::kAttack] = 100;
    chosen[morvane::params::kDelay] = 0;
    // The machine's texts for a few of the chosen values; the others' rows
    // are checked up to their text.
    const std::map<std::string, std::string> texts = {
        {"MasterGain", ""}, {"Attack", "36"}, {"Rr", "2090.80"}, {"Delay", "1"}};
    for (int i = 0; i < morvane::testing::kExpectedParameterCount; ++i) {
        const morvane::testing::ExpectedParameter& p = morvane::testing::kExpectedParameters[i];
        char row[96];
        std::snprintf(row, sizeof row, "%-12s %-8s %7d %6d  ", p.name,
                      (std::to_string(p.minimum) + ".." + std::to_string(p.maximum)).c_str(), p.defaultValue,
                      chosen[i]);
        const auto text = texts.find(p.name);
        const std::string line = "\n" + (text == texts.end() ? std::string(row) : row + text->second + "\n");
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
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
