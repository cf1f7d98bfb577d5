// Audio in and out: mono or stereo frames from any file libsndfile reads (or
// from memory), and WAV files written through a PendingFile. Samples are
// floats at full scale 1.0, interleaved left then right.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "tools/safe_output.h"

namespace morvane::tools {

struct AudioFormat {
    std::int32_t sampleRate;
    int channels;         // 1 or 2
    std::int64_t frames;  // as announced; 0 when unknown
    int subtype;          // libsndfile's SF_FORMAT_* encoding
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual const AudioFormat& format() const = 0;
    // Reads up to `frames` frames into `samples`; returns how many, 0 at the end.
    virtual std::int64_t read(float* samples, std::int64_t frames) = 0;
};

// Opens `path`; throws a file ToolError when it is missing, not audio that
// libsndfile reads, empty, or has more than two channels.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path);

// Frames held in memory, `channels` interleaved.
std::unique_ptr<AudioSource> memoryAudio(std::vector<float> samples, std::int32_t sampleRate, int channels);

// A WAV of `format` (rate, channels, subtype) written into `file`. Integer
// encodings clip at full scale, and count the samples that did.
class WavWriter {
public:
    WavWriter(PendingFile& file, const AudioFormat& format);  // throws when WAV cannot hold the subtype
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const float* samples, std::int64_t frames);
    void finish();  // writes the header; the PendingFile is then ready to commit
    std::int64_t clippedSamples() const { return clipped_; }

private:
    std::string name_;
    SNDFILE* file_ = nullptr;
    int channels_;
    bool clips_;
    std::int64_t clipped_ = 0;
};

}  // namespace morvane::tools
