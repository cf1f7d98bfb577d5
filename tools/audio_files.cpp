/*
 * Reads audio through libsndfile or from a vector behind one pull interface, and writes WAV files
 * into a descriptor that a PendingFile owns. A caller opens a source, takes its format, and calls
 * read until it returns 0. The same format can shape a writer, which is fed by write and closed by
 * finish. libsndfile failures are thrown as file errors that begin with the path.
 */
#include "tools/audio_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tools/tool_error.h"

namespace morvane::tools {

namespace {

class SoundFileSource final : public AudioSource {
public:
    // Takes ownership of the open handle. The mask drops the container and byte order from the
    // format, leaving a subtype that WavWriter can combine with WAV.
    SoundFileSource(const std::string& path, SNDFILE* file, const SF_INFO& info)
        : path_(path), file_(file),
          format_{info.samplerate, info.channels, info.frames, info.format & SF_FORMAT_SUBMASK}
    {
    }
    ~SoundFileSource() override { sf_close(file_); }

    const AudioFormat& format() const override { return format_; }

    std::int64_t read(float* samples, std::int64_t frames) override
    {
        const sf_count_t got = sf_readf_float(file_, samples, frames);
        // Zero frames can mean the end or a failure; only the library's error state tells them
        // apart.
        if (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR)
            throw fileError(path_ + ": read failed (" + sf_strerror(file_) + ")");
        return got;
    }

private:
    std::string path_;
    SNDFILE* file_;
    AudioFormat format_;
};

class MemorySource final : public AudioSource {
public:
    // The frame count reads samples_, not the moved-from parameter, so samples_ must stay declared
    // before format_. Six floats in two channels make 3 frames.
    MemorySource(std::vector<float> samples, std::int32_t sampleRate, int channels)
        : samples_(std::move(samples)),
          format_{sampleRate, channels, static_cast<std::int64_t>(samples_.size()) / channels, SF_FORMAT_FLOAT}
    {
    }

    const AudioFormat& format() const override { return format_; }

    std::int64_t read(float* samples, std::int64_t frames) override
    {
        // With 10 frames held and position 8, a request for 4 copies 2, and the next returns 0.
        const std::int64_t count = std::min(frames, format_.frames - position_);
        std::copy_n(samples_.data() + position_ * format_.channels, count * format_.channels, samples);
        position_ += count;
        return count;
    }

private:
    std::vector<float> samples_;
    AudioFormat format_;
    std::int64_t position_ = 0;
};

bool isIntegerEncoding(int subtype)
{
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
}

// WAV keeps 8-bit samples unsigned; FLAC and AIFF keep them signed.
int wavSubtype(int subtype) { return subtype == SF_FORMAT_PCM_S8 ? SF_FORMAT_PCM_U8 : subtype; }

}  // namespace

std::unique_ptr<AudioSource> openAudioFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw fileError(path + ": no such file");
    if (std::filesystem::is_directory(path, error)) throw fileError(path + ": is a folder, not an audio file");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw fileError(path + ": cannot read it as audio (" + sf_strerror(nullptr) + ")");
    // The source owns the handle before the checks below, so their throws also close the file.
    auto source = std::make_unique<SoundFileSource>(path, file, info);
    if (info.channels > 2)
        throw fileError(path + ": has " + std::to_string(info.channels) + " channels; the machine takes mono or stereo");
    if (info.frames == 0) throw fileError(path + ": holds no audio");
    return source;
}

std::unique_ptr<AudioSource> memoryAudio(std::vector<float> samples, std::int32_t sampleRate, int channels)
{
    return std::make_unique<MemorySource>(std::move(samples), sampleRate, channels);
}

WavWriter::WavWriter(PendingFile& file, const AudioFormat& format)
    : name_(file.target()), channels_(format.channels), clips_(isIntegerEncoding(format.subtype))
{
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | wavSubtype(format.subtype);
    if (!sf_format_check(&info)) throw fileError(name_ + ": a WAV file cannot hold the input's encoding; leave out --same-format");
    // SF_FALSE leaves the descriptor open when libsndfile closes its handle.
    file_ = sf_open_fd(file.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!file_) throw fileError(name_ + ": cannot write a WAV file (" + sf_strerror(nullptr) + ")");
    if (clips_) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavWriter::~WavWriter()
{
    if (file_) sf_close(file_);
}

void WavWriter::write(const float* samples, std::int64_t frames)
{
    // Counts samples, not frames: a stereo frame at 1.2 and -1.5 adds 2, while exactly 1.0 adds
    // nothing.
    if (clips_)
        clipped_ += std::count_if(samples, samples + frames * channels_, [](float x) { return std::fabs(x) > 1.0f; });
    if (sf_writef_float(file_, samples, frames) != frames)
        throw fileError(name_ + ": write failed (" + sf_strerror(file_) + ")");
}

void WavWriter::finish()
{
    // Cleared before closing, so that the destructor does not close the handle again when this
    // throws.
    SNDFILE* file = file_;
    file_ = nullptr;
    if (sf_close(file) != 0) throw fileError(name_ + ": write failed");
}

}  // namespace morvane::tools
