#include "tools/render/audio_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "tools/render/ogg_pages.h"
#include "tools/render/seekable_input.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

constexpr std::int64_t kChunkFrames = 1 << 14;
// Sizes that a writer which could not seek back leaves in a header: they
// mean "unknown", not "cut short". Besides 0 and 0xFFFFFFFF, sox's: 0x7FFFF000
// for a WAV's data, 0x7F000008 for an AIFF's SSND.
constexpr long long kUnwrittenSizes[] = {0, 0xffffffffLL, 0x7ffff000LL, 0x7f000008LL};
constexpr std::string_view kSamplesChunks[] = {"data", "SSND", "Data Size"};
// The chunks whose sizes libsndfile's log checks against the file.
constexpr std::string_view kSizedChunks[] = {"RIFF", "riff", "FORM", "Riff size", "data", "SSND", "Data Size"};

struct CloseSound {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, CloseSound>;

}  // namespace

// What libsndfile's refusal of a file means, in words.
std::string openFailure(int error)
{
    switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "it is in no audio format the tool knows";
    case SF_ERR_MALFORMED_FILE: return "its header is damaged";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its encoding is one the tool cannot decode";
    default: return "it is damaged or in a format the tool cannot decode";
    }
}

namespace {

SoundFile openForReading(const std::string& path, const SeekableInput& input, SF_INFO& info)
{
    info = SF_INFO{};
    const int fd = input.fromTheStart();
    SoundFile file(fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, SF_TRUE) : nullptr);
    // libsndfile closes the descriptor it was given, on a failure too.
    if (!file) throw fileError(path + ": cannot read it as audio: " + openFailure(sf_error(nullptr)));
    return file;
}

std::string readFailure(const std::string& path, std::int64_t got, std::int64_t declared)
{
    char text[160];
    std::snprintf(text, sizeof text, ": the audio ends after %" PRId64 " of its %" PRId64 " frames", got, declared);
    return path + text + "; it is cut short or damaged";
}

// libsndfile reads a cut short WAV, W64, RF64, AIFF or AU file as if it ended
// where its data does, and an Ogg stream with pages missing as if it were
// shorter; only its log tells that the outermost chunk ("RIFF : 3528080
// (should be 1764036)") or the samples' chunk ("data", "SSND", an AU file's
// "Data Size", which a writer that could not seek back may have sized when
// the outermost is left "unknown") declares more than the file holds, or
// that pages were skipped ("Corrupted bitstream", "a hole").
void requireWhole(const std::string& path, SNDFILE* file)
{
    char log[16384] = "";
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    struct Sized {
        std::string chunk;
        long long declared, holds;
    };
    std::vector<Sized> sized;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string chunk = line.substr(0, colon);
        chunk.erase(0, chunk.find_first_not_of(' '));
        chunk.erase(chunk.find_last_not_of(' ') + 1);
        if (line.find("Corrupted bitstream") != std::string::npos || line.find("reports a hole") != std::string::npos)
            throw fileError(path + ": is damaged: parts of its stream are missing");
        if (std::find(std::begin(kSizedChunks), std::end(kSizedChunks), chunk) == std::end(kSizedChunks)) continue;
        long long declared = 0, holds = 0;
        if (std::sscanf(line.c_str() + colon + 1, " %lld (should be %lld)", &declared, &holds) != 2) continue;
        sized.push_back({chunk, declared, holds});
    }
    auto unwritten = [](long long size) {
        return std::count(std::begin(kUnwrittenSizes), std::end(kUnwrittenSizes), size) > 0;
    };
    // Samples of unknown size: the file ends where they do, whatever the outermost chunk says.
    for (const Sized& s : sized)
        if (std::count(std::begin(kSamplesChunks), std::end(kSamplesChunks), s.chunk) && unwritten(s.declared)) return;
    for (const Sized& s : sized)
        if (s.declared > s.holds && !unwritten(s.declared))
            throw fileError(path + ": is cut short: its header declares " + std::to_string(s.declared) +
                            " bytes, the file holds " + std::to_string(s.holds));
}

// A WAV whose writer could not seek back and left its data size 0, with
// samples after it: libsndfile would read no frames; sized "unknown"
// instead, it reads them to the file's end.
void markZeroSizedWav(SeekableInput& input)
{
    unsigned char head[12];
    const int fd = input.descriptor();
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return;
    struct stat st {};
    ::fstat(fd, &st);
    for (std::int64_t at = 12; at + 8 <= st.st_size;) {
        unsigned char chunk[8];
        if (::pread(fd, chunk, sizeof chunk, at) != ssize_t(sizeof chunk)) return;
        const std::uint32_t size = std::uint32_t(chunk[4]) | std::uint32_t(chunk[5]) << 8 |
                                   std::uint32_t(chunk[6]) << 16 | std::uint32_t(chunk[7]) << 24;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (size != 0 || at + 8 >= st.st_size) return;
            input.patch(4, "\xff\xff\xff\xff");
            input.patch(at + 4, "\xff\xff\xff\xff");
            return;
        }
        at += 8 + size + (size & 1);
    }
}

std::int64_t framesToTheEnd(const std::string& path, SNDFILE* file, int channels)
{
    std::vector<float> buffer(std::size_t(kChunkFrames) * channels);
    std::int64_t frames = 0;
    while (const sf_count_t got = sf_readf_float(file, buffer.data(), kChunkFrames)) frames += got;
    if (sf_error(file) != SF_ERR_NO_ERROR)
        throw fileError(path + ": the audio cannot be decoded past its frame " + std::to_string(frames) +
                        "; it is damaged");
    return frames;
}

// An Ogg stream (Vorbis, Opus) that stops early gives what it holds as if
// that were all: its pages tell, and libsndfile's frames (counted from the
// last granule position) must be what decoding gives.
void requireOggWhole(const std::string& path, const SeekableInput& input)
{
    const OggEnd end = oggEnding(input.descriptor());
    if (end.ending == OggEnding::kCutShort)
        throw fileError(path + ": the Ogg stream stops early at byte " + std::to_string(end.at) +
                        " (no end-of-stream page); it is cut short");
    if (end.ending == OggEnding::kDamaged)
        throw fileError(path + ": is damaged: parts of its stream are missing (byte " + std::to_string(end.at) +
                        " begins no Ogg page)");
}

class SoundFileSource final : public AudioSource {
public:
    SoundFileSource(const std::string& path, std::unique_ptr<SeekableInput> input, SoundFile file, const SF_INFO& info,
                    std::int64_t frames)
        : path_(path),
          input_(std::move(input)),
          file_(std::move(file)),
          format_{info.samplerate, info.channels, frames, info.format & SF_FORMAT_SUBMASK}
    {}

    const AudioFormat& format() const override { return format_; }

    std::int64_t read(float* samples, std::int64_t frames) override
    {
        const std::int64_t wanted = std::min(frames, format_.frames - position_);
        const sf_count_t got = wanted > 0 ? sf_readf_float(file_.get(), samples, wanted) : 0;
        position_ += got;
        if ((got == 0 && position_ < format_.frames) || sf_error(file_.get()) != SF_ERR_NO_ERROR)
            throw fileError(readFailure(path_, position_, format_.frames));
        return got;
    }
    void rewind() override
    {
        if (sf_seek(file_.get(), 0, SEEK_SET) != 0) throw fileError(path_ + ": cannot read it again from its start");
        position_ = 0;
    }

private:
    std::string path_;
    std::unique_ptr<SeekableInput> input_;
    SoundFile file_;
    AudioFormat format_;
    std::int64_t position_ = 0;
};

class MemorySource final : public AudioSource {
public:
    MemorySource(std::vector<float> samples, std::int32_t sampleRate, int channels)
        : samples_(std::move(samples)),
          format_{sampleRate, channels, static_cast<std::int64_t>(samples_.size()) / channels, SF_FORMAT_FLOAT}
    {}

    const AudioFormat& format() const override { return format_; }

    std::int64_t read(float* samples, std::int64_t frames) override
    {
        const std::int64_t count = std::min(frames, format_.frames - position_);
        std::copy_n(samples_.data() + position_ * format_.channels, count * format_.channels, samples);
        position_ += count;
        return count;
    }
    void rewind() override { position_ = 0; }

private:
    std::vector<float> samples_;
    AudioFormat format_;
    std::int64_t position_ = 0;
};

}  // namespace

bool holdsNonFinite(int subtype) { return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; }

std::optional<NonFinite> firstNonFinite(AudioSource& source)
{
    const int channels = source.format().channels;
    std::vector<float> buffer(std::size_t(kChunkFrames) * channels);
    std::optional<NonFinite> found;
    for (std::int64_t frame = 0; !found;) {
        const std::int64_t got = source.read(buffer.data(), kChunkFrames);
        if (got == 0) break;
        const auto end = buffer.begin() + got * channels;
        const auto bad = std::find_if(buffer.begin(), end, [](float x) { return !std::isfinite(x); });
        if (bad != end) {
            const std::int64_t at = bad - buffer.begin();
            found = NonFinite{frame + at / channels, int(at % channels), *bad};
        }
        frame += got;
    }
    source.rewind();
    return found;
}

std::string describeNonFinite(const NonFinite& at, const AudioFormat& format)
{
    char text[160];
    const char* channel = format.channels == 1 ? "the only channel"
                          : at.channel == 0    ? "left channel"
                                               : "right channel";
    std::snprintf(text, sizeof text, "the sample at %.3f s (frame %" PRId64 "), %s, is %s",
                  double(at.frame) / format.sampleRate, at.frame, channel,
                  std::isnan(at.value) ? "NaN"
                  : at.value > 0       ? "+infinity"
                                       : "-infinity");
    return text;
}

namespace {

bool isIntegerEncoding(int subtype)
{
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE && subtype != SF_FORMAT_VORBIS &&
           subtype != SF_FORMAT_OPUS && subtype != SF_FORMAT_MPEG_LAYER_III;
}

int bytesPerSample(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

// A file in memory that keeps only what lies before and after the samples:
// libsndfile writes a whole file into it, with silence for the samples, and
// leaves behind the header that the real samples need.
class HeaderCapture {
public:
    explicit HeaderCapture(std::int64_t sampleBytes) : sampleBytes_(sampleBytes) {}

    SF_VIRTUAL_IO io()
    {
        return {[](void* self) { return static_cast<HeaderCapture*>(self)->length_; },
                [](sf_count_t offset, int whence, void* self) {
                    return static_cast<HeaderCapture*>(self)->seek(offset, whence);
                },
                [](void* buffer, sf_count_t count, void* self) {
                    return static_cast<HeaderCapture*>(self)->read(buffer, count);
                },
                [](const void* buffer, sf_count_t count, void* self) {
                    return static_cast<HeaderCapture*>(self)->write(buffer, count);
                },
                [](void* self) { return static_cast<HeaderCapture*>(self)->position_; }};
    }
    // The samples are written from now on.
    void samplesFollow() { samplesFollow_ = true; }
    bool complete() const { return !misplaced_ && samplesAt_ >= 0 && std::int64_t(header_.size()) >= samplesAt_; }
    std::string header() const { return header_.substr(0, std::size_t(samplesAt_)); }
    const std::string& trailer() const { return trailer_; }

private:
    sf_count_t seek(sf_count_t offset, int whence)
    {
        position_ = offset + (whence == SEEK_CUR ? position_ : whence == SEEK_END ? length_ : 0);
        return position_;
    }
    sf_count_t read(void* buffer, sf_count_t count)
    {
        const sf_count_t available = std::clamp<sf_count_t>(sf_count_t(header_.size()) - position_, 0, count);
        if (available > 0) std::memcpy(buffer, header_.data() + position_, std::size_t(available));
        position_ += available;
        return available;
    }
    sf_count_t write(const void* buffer, sf_count_t count)
    {
        // libsndfile writes a header in one piece at the start (at the first
        // samples, and again at the end); the first write elsewhere holds samples.
        if (samplesFollow_ && samplesAt_ < 0 && position_ > 0) samplesAt_ = position_;
        const char* bytes = static_cast<const char*>(buffer);
        const sf_count_t samplesEnd = samplesAt_ + sampleBytes_;
        if (samplesAt_ < 0 || position_ + count <= samplesAt_)
            place(header_, position_, bytes, count);
        else if (position_ >= samplesEnd)
            place(trailer_, position_ - samplesEnd, bytes, count);
        else if (position_ < samplesAt_ || position_ + count > samplesEnd)
            misplaced_ = true;
        position_ += count;
        length_ = std::max(length_, position_);
        return count;
    }
    static void place(std::string& into, sf_count_t at, const char* bytes, sf_count_t count)
    {
        if (sf_count_t(into.size()) < at + count) into.resize(std::size_t(at + count));
        std::memcpy(into.data() + at, bytes, std::size_t(count));
    }

    std::int64_t sampleBytes_;
    sf_count_t position_ = 0;
    sf_count_t length_ = 0;
    sf_count_t samplesAt_ = -1;
    bool samplesFollow_ = false;
    bool misplaced_ = false;
    std::string header_;
    std::string trailer_;
};

SF_INFO infoOf(const OutputFormat& format, int sndfileFormat)
{
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = sndfileFormat;
    return info;
}

}  // namespace

std::unique_ptr<AudioSource> openAudioFile(const std::string& path)
{
    auto input = std::make_unique<SeekableInput>(path);
    markZeroSizedWav(*input);
    requireOggWhole(path, *input);
    SF_INFO info{};
    SoundFile file = openForReading(path, *input, info);
    if (info.channels > 2)
        throw fileError(path + ": has " + std::to_string(info.channels) +
                        " channels; the machine takes mono or stereo");
    requireWhole(path, file.get());
    const bool ogg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    std::int64_t frames = info.frames;
    if (frames == SF_COUNT_MAX || frames < 0 || ogg) {
        // Of unknown length, or told by a granule position: read to its end,
        // then again from the start.
        const std::int64_t decoded = framesToTheEnd(path, file.get(), info.channels);
        if (ogg && decoded != frames)
            throw fileError(path + ": its last page says " + std::to_string(frames) + " frames, but " +
                            std::to_string(decoded) + " decode; it is cut short or damaged");
        frames = decoded;
        file = openForReading(path, *input, info);
    }
    if (frames == 0) throw fileError(path + ": holds no audio");
    return std::make_unique<SoundFileSource>(path, std::move(input), std::move(file), info, frames);
}

std::unique_ptr<AudioSource> memoryAudio(std::vector<float> samples, std::int32_t sampleRate, int channels)
{
    return std::make_unique<MemorySource>(std::move(samples), sampleRate, channels);
}

AudioWriter::AudioWriter(PendingFile& file, const OutputFormat& format, std::int64_t frames)
    : file_(file), format_(format), frames_(frames), clips_(isIntegerEncoding(format.subtype))
{
    const bool seekable = ::lseek(file.descriptor(), 0, SEEK_CUR) >= 0;
    const ToAStream way = format.container->toAStream;
    if (!seekable && way == ToAStream::kWholeFirst) whole_ = temporaryFile(file.target());
    if (seekable || way != ToAStream::kHeaderFirst)
        openDirect();
    else
        openPrepared();
    if (clips_) sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter()
{
    if (sound_) sf_close(sound_);
    if (whole_ >= 0) ::close(whole_);
}

int AudioWriter::encodedInto() const { return whole_ >= 0 ? whole_ : file_.descriptor(); }

void AudioWriter::openDirect()
{
    SF_INFO info = infoOf(format_, format_.sndfileFormat());
    sound_ = sf_open_fd(encodedInto(), SFM_WRITE, &info, SF_FALSE);
    if (!sound_)
        throw fileError(file_.target() + ": libsndfile cannot start writing " + format_.describe() + " into it");
    if (format_.container->rf64WhenLarge) sf_command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

void AudioWriter::openPrepared()
{
    const int width = bytesPerSample(format_.subtype);
    if (width == 0)
        throw fileError(file_.target() + ": " + format_.describe() +
                        " cannot be written to a pipe; write a file, or give --type flac, ogg or opus");
    HeaderCapture capture(frames_ * format_.channels * width);
    SF_VIRTUAL_IO io = capture.io();
    SF_INFO info = infoOf(format_, format_.sndfileFormat());
    SNDFILE* rehearsal = sf_open_virtual(&io, SFM_WRITE, &info, &capture);
    if (!rehearsal)
        throw fileError(file_.target() + ": libsndfile cannot start writing " + format_.describe() + " into it");
    // Peaks would have to be known before the samples.
    sf_command(rehearsal, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format_.container->rf64WhenLarge) sf_command(rehearsal, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    capture.samplesFollow();
    const std::vector<float> silence(std::size_t(kChunkFrames) * format_.channels, 0.0f);
    for (std::int64_t done = 0; done < frames_; done += kChunkFrames)
        sf_writef_float(rehearsal, silence.data(), std::min(kChunkFrames, frames_ - done));
    sf_close(rehearsal);
    if (!capture.complete())
        throw fileError(file_.target() + ": " + format_.describe() + " cannot be written to a pipe");
    file_.write(capture.header());
    trailer_ = capture.trailer();
    SF_INFO raw = infoOf(format_, SF_FORMAT_RAW | format_.subtype | format_.container->endianness);
    sound_ = sf_open_fd(file_.descriptor(), SFM_WRITE, &raw, SF_FALSE);
    if (!sound_)
        throw fileError(file_.target() + ": libsndfile cannot start writing " + format_.describe() + " into it");
}

void AudioWriter::conform(float* samples, std::int64_t frames, std::int64_t firstFrame)
{
    const bool holds = holdsNonFinite(format_.subtype);
    for (std::int64_t i = 0; i < frames * format_.channels; ++i) {
        float& x = samples[i];
        if (!std::isfinite(x)) {
            if (holds) continue;
            const AudioFormat where{format_.sampleRate, format_.channels, frames_, format_.subtype};
            throw fileError(
                file_.target() + ": " +
                describeNonFinite({firstFrame + i / format_.channels, int(i % format_.channels), x}, where) +
                ", which " + format_.container->label + " cannot hold; nothing written");
        }
        loudest_ = std::max(loudest_, std::fabs(x));
        if (clips_ && std::fabs(x) > 1.0f) {
            x = std::copysign(1.0f, x);
            ++clipped_;
        }
    }
}

void AudioWriter::write(const float* samples, std::int64_t frames)
{
    if (sf_writef_float(sound_, samples, frames) != frames) {
        const bool system = sf_error(sound_) == SF_ERR_SYSTEM;
        throw fileError(file_.target() + ": write failed (" +
                        (system ? std::strerror(errno) : "the encoder took no more samples") + ")");
    }
    written_ += frames;
}

void AudioWriter::finish()
{
    SNDFILE* sound = sound_;
    sound_ = nullptr;
    if (sf_close(sound) != 0 || written_ != frames_) throw fileError(file_.target() + ": write failed");
    if (!trailer_.empty()) file_.write(trailer_);
    if (!file_.stream() || whole_ >= 0) checkReadsBack();
    if (whole_ >= 0) copyWholeToTheStream();
}

void AudioWriter::copyWholeToTheStream()
{
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(whole_, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw fileError(file_.target() + ": cannot read back its temporary file (" + std::strerror(errno) + ")");
        if (got == 0) return;
        file_.write(std::string_view(buffer.data(), std::size_t(got)));
        at += got;
    }
}

void AudioWriter::checkReadsBack()
{
    const int copy = ::dup(encodedInto());
    SF_INFO info{};
    SoundFile back(copy >= 0 && ::lseek(copy, 0, SEEK_SET) == 0 ? sf_open_fd(copy, SFM_READ, &info, SF_FALSE)
                                                                : nullptr);
    const bool readable = back != nullptr;
    back.reset();
    if (copy >= 0) ::close(copy);
    if (readable && info.frames == frames_ && info.channels == format_.channels &&
        info.samplerate == format_.sampleRate)
        return;
    if (readable && (info.frames == SF_COUNT_MAX || info.frames < 0))
        throw fileError(file_.target() +
                        ": what was written does not tell its length when read back; nothing replaced");
    char text[200];
    std::snprintf(text, sizeof text,
                  ": what was written reads back as %" PRId64 " frames, %d channels at %d Hz, not %" PRId64
                  " frames; nothing replaced",
                  std::int64_t(info.frames), info.channels, info.samplerate, frames_);
    throw fileError(file_.target() + (readable ? text : ": what was written cannot be read back; nothing replaced"));
}

}  // namespace morvane::tools
