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

#include <mpg123.h>

#include "tools/render/mpeg_frames.h"
#include "tools/render/ogg_pages.h"
#include "tools/render/seekable_input.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

constexpr std::int64_t kChunkFrames = 1 << 14;
// Enough of a first frame to hold its info frame's tag.
constexpr std::size_t kInfoFrameBytes = 64;
// Sizes that a writer which could not seek back leaves in a header: they
// mean "unknown", not "cut short". Besides 0 and 0xFFFFFFFF, sox's: 0x7FFFF000
// for a WAV's data, 0x7F000008 for an AIFF's SSND.
constexpr long long kUnwrittenSizes[] = {0, 0xffffffffLL, 0x7ffff000LL, 0x7f000008LL};
constexpr std::string_view kSamplesChunks[] = {"data", "SSND", "Data Size"};
// The chunks whose sizes libsndfile's log checks against the file.
constexpr std::string_view kSizedChunks[] = {"RIFF", "riff", "FORM", "Riff size", "data", "SSND", "Data Size"};

// libsndfile's virtual IO over an object of `length`, `seek`, `read`,
// `write` and `tell`.
template <class Io>
SF_VIRTUAL_IO virtualIo()
{
    return {
        [](void* self) { return static_cast<Io*>(self)->length(); },
        [](sf_count_t offset, int whence, void* self) { return static_cast<Io*>(self)->seek(offset, whence); },
        [](void* buffer, sf_count_t count, void* self) { return static_cast<Io*>(self)->read(buffer, count); },
        [](const void* buffer, sf_count_t count, void* self) { return static_cast<Io*>(self)->write(buffer, count); },
        [](void* self) { return static_cast<Io*>(self)->tell(); }};
}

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

// The input from `offset` to its end, as libsndfile reads a file: a
// stretch of a file then reads as a file of its own.
class InputWindow {
public:
    InputWindow(int fd, std::int64_t offset) : fd_(fd), offset_(offset) {}

    sf_count_t length() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? std::max<sf_count_t>(0, st.st_size - offset_) : 0;
    }
    sf_count_t seek(sf_count_t offset, int whence)
    {
        position_ = offset + (whence == SEEK_CUR ? position_ : whence == SEEK_END ? length() : 0);
        return position_;
    }
    sf_count_t read(void* buffer, sf_count_t count)
    {
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer, std::size_t(count), offset_ + position_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return 0;
            position_ += got;
            return got;
        }
    }
    sf_count_t write(const void*, sf_count_t) { return 0; }
    sf_count_t tell() const { return position_; }

private:
    int fd_;
    std::int64_t offset_;
    sf_count_t position_ = 0;
};

// A file open for libsndfile, and what it reads from.
struct Sound {
    std::unique_ptr<InputWindow> window;
    SoundFile file;
    SF_INFO info{};
};

// `raw`, where given, says what the samples from `offset` on are; otherwise
// libsndfile finds out.
Sound openSound(const std::string& path, int fd, std::int64_t offset = 0, const SF_INFO* raw = nullptr)
{
    Sound sound{std::make_unique<InputWindow>(fd, offset), nullptr, raw ? *raw : SF_INFO{}};
    SF_VIRTUAL_IO io = virtualIo<InputWindow>();
    sound.file.reset(sf_open_virtual(&io, SFM_READ, &sound.info, sound.window.get()));
    if (!sound.file) throw fileError(path + ": cannot read it as audio: " + openFailure(sf_error(nullptr)));
    return sound;
}

std::string bytesAt(int fd, std::int64_t at, std::size_t count)
{
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), count, at);
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
}

// Up to `count` bytes of `bytes` from `position` on into `buffer`, the
// position moved past them: a read of a "file" held in memory.
sf_count_t readBytes(std::string_view bytes, sf_count_t& position, void* buffer, sf_count_t count)
{
    const sf_count_t available = std::clamp<sf_count_t>(sf_count_t(bytes.size()) - position, 0, count);
    if (available > 0) std::memcpy(buffer, bytes.data() + position, std::size_t(available));
    position += available;
    return available;
}

// A file's first bytes as a "file" of unknown length, for libsndfile to
// recognise its format without reading further.
class FirstBytes {
public:
    explicit FirstBytes(std::string_view bytes) : bytes_(bytes) {}

    sf_count_t length() const { return kUnknownLength; }
    sf_count_t seek(sf_count_t offset, int whence)
    {
        position_ = offset + (whence == SEEK_CUR ? position_ : whence == SEEK_END ? kUnknownLength : 0);
        return position_;
    }
    sf_count_t read(void* buffer, sf_count_t count) { return readBytes(bytes_, position_, buffer, count); }
    sf_count_t write(const void*, sf_count_t) { return 0; }
    sf_count_t tell() const { return position_; }

private:
    static constexpr sf_count_t kUnknownLength = sf_count_t(1) << 40;
    std::string_view bytes_;
    sf_count_t position_ = 0;
};

// Refuses what is no audio from its first bytes. MPEG streams are told by
// their frames here: libsndfile takes a lone sync word for one, and its
// decoder would then look through everything that follows.
void requireAudioAtTheStart(const std::string& path, std::string_view first)
{
    const bool syncAtTheStart =
        first.size() >= 2 && static_cast<unsigned char>(first[0]) == 0xff && (first[1] & 0xe0) == 0xe0;
    if (beginsMpegStream(first)) return;
    if (!syncAtTheStart) {
        FirstBytes bytes(first);
        SF_VIRTUAL_IO io = virtualIo<FirstBytes>();
        SF_INFO info{};
        SoundFile file(sf_open_virtual(&io, SFM_READ, &info, &bytes));
        if (file || sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT) return;
    }
    throw fileError(path + ": cannot read it as audio: " + openFailure(SF_ERR_UNRECOGNISED_FORMAT) +
                    " (from its first bytes)");
}

std::string readFailure(const std::string& path, std::int64_t got, std::int64_t declared)
{
    char text[160];
    std::snprintf(text, sizeof text, ": the audio ends after %" PRId64 " of its %" PRId64 " frames", got, declared);
    return path + text + "; it is cut short or damaged";
}

std::string logOf(SNDFILE* file)
{
    char log[16384] = "";
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    return log;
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
    struct Sized {
        std::string chunk;
        long long declared, holds;
    };
    std::vector<Sized> sized;
    std::istringstream lines(logOf(file));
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

// The encodings whose samples follow one another with no blocks: read as
// raw samples, they are read to the file's end.
bool readsAsRaw(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return true;
    default: return false;
    }
}

// Where the samples start of a WAV or AIFF whose writer could not seek back
// and left its samples' chunk sized with a placeholder (0, 0xFFFFFFFF, sox's
// 0x7FFFF000 for a WAV's data, 0x7F000008 for an AIFF's SSND): they run to
// the file's end, past what a 32-bit size can say.
struct StreamedSamples {
    std::int64_t at;
    int endianness;  // SF_ENDIAN_*
};
std::optional<StreamedSamples> streamedSamples(int fd)
{
    const std::string head = bytesAt(fd, 0, 12);
    if (head.size() != 12) return std::nullopt;
    const bool wav = head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0;
    const bool aiff = head.compare(0, 4, "FORM") == 0 && head.compare(8, 4, "AIFF") == 0;
    if (!wav && !aiff) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    for (std::int64_t at = 12; at + 8 <= st.st_size;) {
        const std::string chunk = bytesAt(fd, at, 16);
        if (chunk.size() < 8) return std::nullopt;
        auto u32 = [&](std::size_t i) {
            const auto* b = reinterpret_cast<const unsigned char*>(chunk.data() + i);
            return wav ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                             std::uint32_t(b[3]) << 24
                       : std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 |
                             std::uint32_t(b[0]) << 24;
        };
        const std::uint32_t size = u32(4);
        if (chunk.compare(0, 4, wav ? "data" : "SSND") == 0) {
            if (!std::count(std::begin(kUnwrittenSizes), std::end(kUnwrittenSizes), size)) return std::nullopt;
            // An SSND chunk opens with the offset of its samples and a block size.
            if (wav) return StreamedSamples{at + 8, SF_ENDIAN_LITTLE};
            if (chunk.size() < 16) return std::nullopt;
            return StreamedSamples{at + 16 + u32(8), SF_ENDIAN_BIG};
        }
        at += 8 + std::int64_t(size) + (size & 1);
    }
    return std::nullopt;
}

// The frames a WAV's fact chunk gives ("fact : 4" and then "frames  : N" in
// libsndfile's log): for an encoding in blocks, the last block's padding is
// no audio.
std::optional<std::int64_t> factFrames(SNDFILE* file)
{
    const std::string log = logOf(file);
    const std::size_t fact = log.find("\nfact : ");
    if (fact == std::string::npos) return std::nullopt;
    const std::size_t frames = log.find("frames  :", fact);
    long long count = 0;
    if (frames == std::string::npos || std::sscanf(log.c_str() + frames, "frames  : %lld", &count) != 1)
        return std::nullopt;
    return count;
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
    SoundFileSource(const std::string& path, std::unique_ptr<SeekableInput> input, Sound sound, std::int64_t frames)
        : path_(path),
          input_(std::move(input)),
          sound_(std::move(sound)),
          format_{sound_.info.samplerate, sound_.info.channels, frames, sound_.info.format & SF_FORMAT_SUBMASK}
    {}

    const AudioFormat& format() const override { return format_; }

    std::int64_t read(float* samples, std::int64_t frames) override
    {
        const std::int64_t wanted = std::min(frames, format_.frames - position_);
        const sf_count_t got = wanted > 0 ? sf_readf_float(sound_.file.get(), samples, wanted) : 0;
        position_ += got;
        if ((got == 0 && position_ < format_.frames) || sf_error(sound_.file.get()) != SF_ERR_NO_ERROR)
            throw fileError(readFailure(path_, position_, format_.frames));
        return got;
    }
    void rewind() override
    {
        if (sf_seek(sound_.file.get(), 0, SEEK_SET) != 0)
            throw fileError(path_ + ": cannot read it again from its start");
        position_ = 0;
    }

private:
    std::string path_;
    std::unique_ptr<SeekableInput> input_;
    Sound sound_;
    AudioFormat format_;
    std::int64_t position_ = 0;
};

// MPEG audio (MP3), decoded by libmpg123 with libsndfile's settings, and
// quietly: without an info frame libsndfile takes the length it estimates
// from the first frame's bitrate for the truth and reads no further (a
// variable bitrate stream is cut short; a constant one at 44.1 kHz, whose
// frames' padding it leaves out, ends before it), and its decoder writes
// warnings on stderr. The length is what decodes.
class MpegSource final : public AudioSource {
public:
    MpegSource(const std::string& path, std::unique_ptr<SeekableInput> input) : path_(path), input_(std::move(input))
    {
        open();
        stated_ = mpg123_length(handle_);
        std::vector<float> buffer(std::size_t(kChunkFrames) * format_.channels);
        std::int64_t frames = 0;
        while (const std::int64_t got = decode(buffer.data(), kChunkFrames)) frames += got;
        open();
        format_.frames = frames;
    }
    ~MpegSource() override { close(); }

    const AudioFormat& format() const override { return format_; }
    // The frames its info frame states, where it has one.
    std::int64_t statedFrames() const { return stated_; }
    std::int64_t read(float* samples, std::int64_t frames) override
    {
        const std::int64_t got = decode(samples, std::min(frames, format_.frames - position_));
        position_ += got;
        if (got == 0 && position_ < format_.frames) throw fileError(readFailure(path_, position_, format_.frames));
        return got;
    }
    void rewind() override
    {
        open();
        position_ = 0;
    }

private:
    void open()
    {
        close();
        int error = MPG123_OK;
        handle_ = mpg123_new(nullptr, &error);
        if (!handle_) throw fileError(path_ + ": cannot decode it (" + mpg123_plain_strerror(error) + ")");
        mpg123_replace_reader_handle(handle_, readAt, seekTo, nullptr);
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 1.0);
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET, 1.0);
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_NO_FRANKENSTEIN, 1.0);
        filePosition_ = 0;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_open_handle(handle_, this) != MPG123_OK ||
            mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK)
            throw fileError(path_ + ": cannot read it as audio: " + openFailure(SF_ERR_MALFORMED_FILE));
        if (channels > 2)
            throw fileError(path_ + ": has " + std::to_string(channels) +
                            " channels; the machine takes mono or stereo");
        format_.sampleRate = std::int32_t(rate);
        format_.channels = channels;
        mpg123_frameinfo info{};
        if (mpg123_info(handle_, &info) == MPG123_OK)
            format_.subtype = info.layer == 1   ? SF_FORMAT_MPEG_LAYER_I
                              : info.layer == 2 ? SF_FORMAT_MPEG_LAYER_II
                                                : SF_FORMAT_MPEG_LAYER_III;
    }
    void close()
    {
        if (!handle_) return;
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    std::int64_t decode(float* samples, std::int64_t frames)
    {
        if (frames <= 0) return 0;
        std::size_t done = 0;
        const int error = mpg123_read(handle_, reinterpret_cast<unsigned char*>(samples),
                                      std::size_t(frames) * format_.channels * sizeof(float), &done);
        if (error != MPG123_OK && error != MPG123_DONE)
            throw fileError(path_ + ": the audio cannot be decoded past its frame " + std::to_string(position_) +
                            "; it is damaged");
        return std::int64_t(done / sizeof(float)) / format_.channels;
    }
    static ssize_t readAt(void* self, void* buffer, std::size_t count)
    {
        auto& me = *static_cast<MpegSource*>(self);
        const ssize_t got = ::pread(me.input_->descriptor(), buffer, count, me.filePosition_);
        if (got > 0) me.filePosition_ += got;
        return got;
    }
    static off_t seekTo(void* self, off_t offset, int whence)
    {
        auto& me = *static_cast<MpegSource*>(self);
        struct stat st {};
        if (whence == SEEK_END && ::fstat(me.input_->descriptor(), &st) != 0) return -1;
        me.filePosition_ = offset + (whence == SEEK_CUR ? me.filePosition_ : whence == SEEK_END ? st.st_size : 0);
        return me.filePosition_;
    }

    std::string path_;
    std::unique_ptr<SeekableInput> input_;
    mpg123_handle* handle_ = nullptr;
    off_t filePosition_ = 0;
    AudioFormat format_{0, 0, 0, SF_FORMAT_MPEG_LAYER_III};
    std::int64_t stated_ = 0;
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

}  // namespace

// The file libsndfile writes into, through its virtual IO, keeping the
// first write that fails: libsndfile's MP3 encoder reports none, and its Ogg
// encoder, told of one, leaks. Past a failure the sink takes every write and
// discards it; the writer reports the failure.
class OutputSink {
public:
    OutputSink(int fd, bool seekable) : fd_(fd), seekable_(seekable) {}

    // The errno of the first write that failed; 0 while none has.
    int failure() const { return failure_; }

    sf_count_t length() const
    {
        struct stat st {};
        return seekable_ && ::fstat(fd_, &st) == 0 ? st.st_size : position_;
    }
    sf_count_t seek(sf_count_t offset, int whence)
    {
        const sf_count_t to = offset + (whence == SEEK_CUR ? position_ : whence == SEEK_END ? length() : 0);
        if (!seekable_ && to != position_) return -1;
        position_ = to;
        return position_;
    }
    sf_count_t read(void* buffer, sf_count_t count)
    {
        const ssize_t got = seekable_ ? ::pread(fd_, buffer, std::size_t(count), position_) : -1;
        if (got <= 0) return 0;
        position_ += got;
        return got;
    }
    sf_count_t write(const void* buffer, sf_count_t count)
    {
        const char* bytes = static_cast<const char*>(buffer);
        for (sf_count_t done = 0; done < count && failure_ == 0;) {
            const ssize_t n = seekable_ ? ::pwrite(fd_, bytes + done, std::size_t(count - done), position_ + done)
                                        : ::write(fd_, bytes + done, std::size_t(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failure_ = n < 0 ? errno : ENOSPC;
            if (n > 0) done += n;
        }
        position_ += count;
        return count;
    }
    sf_count_t tell() const { return position_; }

private:
    int fd_;
    bool seekable_;
    sf_count_t position_ = 0;
    int failure_ = 0;
};

namespace {

// A file in memory that keeps only what lies before and after the samples:
// libsndfile writes a whole file into it, with silence for the samples, and
// leaves behind the header that the real samples need.
class HeaderCapture {
public:
    explicit HeaderCapture(std::int64_t sampleBytes) : sampleBytes_(sampleBytes) {}

    // The samples are written from now on.
    void samplesFollow() { samplesFollow_ = true; }
    bool complete() const { return !misplaced_ && samplesAt_ >= 0 && std::int64_t(header_.size()) >= samplesAt_; }
    std::string header() const { return header_.substr(0, std::size_t(samplesAt_)); }
    const std::string& trailer() const { return trailer_; }

    sf_count_t length() const { return length_; }
    sf_count_t tell() const { return position_; }
    sf_count_t seek(sf_count_t offset, int whence)
    {
        position_ = offset + (whence == SEEK_CUR ? position_ : whence == SEEK_END ? length_ : 0);
        return position_;
    }
    sf_count_t read(void* buffer, sf_count_t count) { return readBytes(header_, position_, buffer, count); }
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

private:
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
    auto input =
        std::make_unique<SeekableInput>(path, [&](std::string_view first) { requireAudioAtTheStart(path, first); });
    const int fd = input->descriptor();
    if (beginsMpegStream(bytesAt(fd, 0, SeekableInput::kFirstBytes))) {
        const bool stated = statesItsFrames(bytesAt(fd, mpegFramesStart(bytesAt(fd, 0, 10)), kInfoFrameBytes));
        auto source = std::make_unique<MpegSource>(path, std::move(input));
        const std::int64_t decoded = source->format().frames;
        if (stated && decoded != source->statedFrames())
            throw fileError(path + ": its info frame says " + std::to_string(source->statedFrames()) + " frames, but " +
                            std::to_string(decoded) + " decode; it is cut short or damaged");
        if (decoded == 0) throw fileError(path + ": holds no audio");
        return source;
    }
    requireOggWhole(path, *input);
    Sound sound = openSound(path, fd);
    if (sound.info.channels > 2)
        throw fileError(path + ": has " + std::to_string(sound.info.channels) +
                        " channels; the machine takes mono or stereo");
    requireWhole(path, sound.file.get());
    const int major = sound.info.format & SF_FORMAT_TYPEMASK, subtype = sound.info.format & SF_FORMAT_SUBMASK;
    std::int64_t samplesAt = 0;
    SF_INFO raw{};
    if (const std::optional<StreamedSamples> streamed = readsAsRaw(subtype) ? streamedSamples(fd) : std::nullopt) {
        samplesAt = streamed->at;
        raw = {0, sound.info.samplerate, sound.info.channels, SF_FORMAT_RAW | subtype | streamed->endianness, 0, 0};
        sound = openSound(path, fd, samplesAt, &raw);
    }
    auto reopen = [&] { return samplesAt > 0 ? openSound(path, fd, samplesAt, &raw) : openSound(path, fd); };
    std::int64_t frames = sound.info.frames;
    if (const std::optional<std::int64_t> fact = factFrames(sound.file.get()); fact && !readsAsRaw(subtype))
        frames = std::min(frames, *fact);
    // An Ogg stream's length comes from its last granule position.
    const bool ogg = major == SF_FORMAT_OGG;
    if (frames == SF_COUNT_MAX || frames < 0 || ogg) {
        // Read to its end, then again from the start.
        const std::int64_t decoded = framesToTheEnd(path, sound.file.get(), sound.info.channels);
        if (ogg && decoded != frames)
            throw fileError(path + ": its last page says " + std::to_string(frames) + " frames, but " +
                            std::to_string(decoded) + " decode; it is cut short or damaged");
        frames = decoded;
        sound = reopen();
    }
    if (frames == 0) throw fileError(path + ": holds no audio");
    return std::make_unique<SoundFileSource>(path, std::move(input), std::move(sound), frames);
}

std::unique_ptr<AudioSource> memoryAudio(std::vector<float> samples, std::int32_t sampleRate, int channels)
{
    return std::make_unique<MemorySource>(std::move(samples), sampleRate, channels);
}

AudioWriter::AudioWriter(PendingFile& file, const OutputFormat& format, std::int64_t frames)
    : file_(file), format_(format), frames_(frames), clips_(isIntegerEncoding(format.subtype))
{
    requireRoomInTheContainer();
    // Pipes and devices (/dev/full, /dev/null) are written in order; a device
    // seeks, but a header completed at its start would go nowhere.
    struct stat st {};
    const bool seekable = ::fstat(file.descriptor(), &st) == 0 && S_ISREG(st.st_mode);
    const ToAStream way = format.container->toAStream;
    if (!seekable && way == ToAStream::kWholeFirst) whole_ = temporaryFile(file.target());
    seekable_ = seekable || whole_ >= 0;
    try {
        if (seekable || way != ToAStream::kHeaderFirst)
            openDirect();
        else
            openPrepared();
    } catch (...) {
        // A constructor that throws runs no destructor.
        close();
        throw;
    }
    if (clips_) sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() { close(); }

void AudioWriter::close()
{
    if (sound_) sf_close(sound_);
    sound_ = nullptr;
    if (whole_ >= 0) ::close(whole_);
    whole_ = -1;
}

int AudioWriter::encodedInto() const { return whole_ >= 0 ? whole_ : file_.descriptor(); }

void AudioWriter::requireRoomInTheContainer() const
{
    const std::int64_t bytes = frames_ * format_.channels * bytesPerSample(format_.subtype);
    if (format_.container->mostSampleBytes > 0 && bytes > format_.container->mostSampleBytes)
        throw fileError(file_.target() + ": " + std::to_string(bytes) + " bytes of samples are more than " +
                        format_.container->label +
                        " can say the size of; write .wav (RF64 past 4 GiB), .w64, .rf64 or .caf");
}

void AudioWriter::openDirect()
{
    sink_ = std::make_unique<OutputSink>(encodedInto(), seekable_);
    SF_VIRTUAL_IO io = virtualIo<OutputSink>();
    SF_INFO info = infoOf(format_, format_.sndfileFormat());
    sound_ = sf_open_virtual(&io, SFM_WRITE, &info, sink_.get());
    if (!sound_)
        throw fileError(file_.target() + ": libsndfile cannot start writing " + format_.describe() + " into it");
    if (sink_->failure() != 0) throw writeFailure(sink_->failure());
    if (format_.container->rf64WhenLarge) sf_command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

ToolError AudioWriter::writeFailure(int error) const
{
    if (whole_ >= 0)
        return fileError(file_.target() + ": cannot write its temporary copy in " + temporaryFolder() + " (" +
                         std::strerror(error) + ")");
    return fileError(file_.target() + ": write failed (" + std::strerror(error) + ")");
}

void AudioWriter::openPrepared()
{
    const int width = bytesPerSample(format_.subtype);
    if (width == 0)
        throw fileError(file_.target() + ": " + format_.describe() +
                        " cannot be written to a pipe; write a file, or give --type flac, ogg or opus");
    HeaderCapture capture(frames_ * format_.channels * width);
    SF_VIRTUAL_IO io = virtualIo<HeaderCapture>();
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
    const bool whole = sf_writef_float(sound_, samples, frames) == frames;
    if (sink_ && sink_->failure() != 0) throw writeFailure(sink_->failure());
    if (!whole) {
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
    const bool closed = sf_close(sound) == 0;
    if (sink_ && sink_->failure() != 0) throw writeFailure(sink_->failure());
    if (!closed || written_ != frames_) throw fileError(file_.target() + ": write failed");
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

// Decoded to its end: a header states what was meant to be written (an
// MP3's LAME header is completed whatever the encoder could write).
void AudioWriter::checkReadsBack()
{
    InputWindow window(encodedInto(), 0);
    SF_VIRTUAL_IO io = virtualIo<InputWindow>();
    SF_INFO info{};
    SoundFile back(sf_open_virtual(&io, SFM_READ, &info, &window));
    if (!back) throw fileError(file_.target() + ": what was written cannot be read back; nothing replaced");
    std::vector<float> buffer(std::size_t(kChunkFrames) * std::max(1, info.channels));
    std::int64_t frames = 0;
    while (const sf_count_t got = sf_readf_float(back.get(), buffer.data(), kChunkFrames)) frames += got;
    if (const std::optional<std::int64_t> fact = factFrames(back.get()); fact && !readsAsRaw(format_.subtype))
        frames = std::min(frames, *fact);
    // libsndfile's IMA ADPCM writer counts the last block's padding in its fact chunk.
    const std::string log = logOf(back.get());
    const std::size_t block = log.find("Samples/Block : ");
    long long perBlock = 0;
    if (block != std::string::npos && std::sscanf(log.c_str() + block, "Samples/Block : %lld", &perBlock) == 1 &&
        frames > frames_ && frames < frames_ + perBlock)
        frames = frames_;
    if (frames == frames_ && info.channels == format_.channels && info.samplerate == format_.sampleRate) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  ": what was written reads back as %" PRId64 " frames, %d channels at %d Hz, not %" PRId64
                  " frames; nothing replaced",
                  frames, info.channels, info.samplerate, frames_);
    throw fileError(file_.target() + text);
}

}  // namespace morvane::tools
