// Audio in and out: mono or stereo frames from any file libsndfile reads
// (MPEG through libmpg123, or from memory), and files of any container of
// output_formats.h written through a PendingFile. Samples are floats at full
// scale 1.0, interleaved left then right.
//
// Inputs tell the truth: their length is what decodes wherever a stated one
// can be wrong (a stream's placeholder sizes, an MP3's estimate, a block
// encoding's padding); one whose header declares more than the file holds,
// whose reading stops before its frames are all read, or that stops on a
// decoding error, is an error. Outputs are read back by decoding them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sndfile.h>

#include "tools/render/output_formats.h"
#include "tools/render/safe_output.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

struct AudioFormat {
    std::int32_t sampleRate;
    int channels;         // 1 or 2
    std::int64_t frames;  // every frame the source gives
    int subtype;          // libsndfile's SF_FORMAT_* encoding
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual const AudioFormat& format() const = 0;
    // Reads up to `frames` frames into `samples`; returns how many, 0 at the
    // end. Throws a file ToolError when the end comes before format().frames.
    virtual std::int64_t read(float* samples, std::int64_t frames) = 0;
    // Back to the first frame.
    virtual void rewind() = 0;
};

// Where a sample is not finite (NaN or infinite).
struct NonFinite {
    std::int64_t frame;
    int channel;
    float value;
};
// The first non-finite sample of `source`, read to its end and rewound.
std::optional<NonFinite> firstNonFinite(AudioSource& source);
// "the sample at 0.250 s (frame 12000), left channel, is NaN"
std::string describeNonFinite(const NonFinite& at, const AudioFormat& format);
// True for the encodings that hold NaN and infinities (float, double).
bool holdsNonFinite(int subtype);

// What libsndfile's error `error` (SF_ERR_*) on opening a file means, in words.
std::string openFailure(int error);

// Opens `path`; throws a file ToolError when it is missing, not audio that
// libsndfile reads, cut short, holds no audio, or has more than two channels.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path);

// Frames held in memory, `channels` interleaved.
std::unique_ptr<AudioSource> memoryAudio(std::vector<float> samples, std::int32_t sampleRate, int channels);

class OutputSink;

// `frames` frames of `format` written into `file`. Integer encodings clip at
// full scale, and count the samples that did; the samples are conformed to
// what the file holds before they are metered and written.
//
// A stream that cannot seek gets the container's header first: libsndfile
// writes it for the announced frames into memory, the samples follow as it
// encodes them, then any trailing chunks.
class AudioWriter {
public:
    AudioWriter(PendingFile& file, const OutputFormat& format, std::int64_t frames);  // throws a file ToolError
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Makes `samples` what the file will hold: for an integer encoding,
    // clipped at full scale. Throws a file ToolError for a sample that is not
    // finite where the encoding cannot hold it; `firstFrame` is the output
    // frame of the first, for the message.
    void conform(float* samples, std::int64_t frames, std::int64_t firstFrame);
    void write(const float* samples, std::int64_t frames);
    // Completes the file. A regular file is then read back and its frames,
    // channels and rate checked; the PendingFile is then ready to commit.
    void finish();
    bool clips() const { return clips_; }  // an integer encoding
    std::int64_t clippedSamples() const { return clipped_; }
    // The largest finite magnitude given to conform, before any clipping.
    float loudest() const { return loudest_; }

private:
    void requireRoomInTheContainer() const;
    void close();
    void openPrepared();
    void openDirect();
    ToolError writeFailure(int error) const;
    void checkReadsBack();
    void copyWholeToTheStream();
    int encodedInto() const;

    PendingFile& file_;
    OutputFormat format_;
    std::int64_t frames_;
    std::int64_t written_ = 0;
    SNDFILE* sound_ = nullptr;
    std::unique_ptr<OutputSink> sink_;  // what a direct write goes through
    bool seekable_ = false;
    std::string trailer_;  // what follows the samples in a prepared stream
    int whole_ = -1;       // the temporary file a stream is encoded into first
    bool clips_;
    std::int64_t clipped_ = 0;
    float loudest_ = 0.0f;
};

}  // namespace morvane::tools
