// The containers the tool writes, chosen by the output's extension or by
// --type, and the encoding each gets: 32-bit float where the container holds
// it, else its best (24-bit FLAC, Vorbis, Opus), or the input's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::tools {

// How a container reaches a stream that cannot seek.
enum class ToAStream {
    kAsItIs,       // libsndfile writes it in order (Ogg)
    kHeaderFirst,  // the header for the frames ahead, then the samples (PCM)
    kWholeFirst,   // written whole into a temporary file, then copied (FLAC:
                   // libFLAC completes its header by seeking back)
};

struct Container {
    const char* type;        // the --type name, also the main extension
    const char* label;       // as messages name it
    const char* extensions;  // every extension that picks it, space separated
    int major;               // libsndfile's SF_FORMAT_* container
    int bestSubtype;
    bool rf64WhenLarge;            // WAV that becomes RF64 by itself past 4 GiB
    std::int64_t mostSampleBytes;  // what its 32-bit sizes can say; 0: no such limit
    ToAStream toAStream;
    int endianness;  // of the samples, for a stream written without seeking
};

// --type NAME, a type or any of its extensions; throws a usage ToolError
// naming the types otherwise.
const Container& containerOfType(std::string_view type);
// From the extension of `path` (letter case aside); WAV where there is none.
// Throws a usage ToolError naming the extensions otherwise.
const Container& containerOfPath(const std::string& path);

struct OutputFormat {
    const Container* container;
    int subtype;
    std::int32_t sampleRate;
    int channels;
    // libsndfile's container: the Container's, but plain WAV for an encoding
    // in blocks (ADPCM, GSM), which libsndfile writes into no RF64.
    int major = container->major;

    int sndfileFormat() const;
    std::string describe() const;  // "WAV, 32 bit float"
};

// The output format for `container`; with `sameEncoding`, the input's
// encoding `inputSubtype`. Throws a file ToolError naming `target` when the
// container cannot hold the encoding, the channels or the rate.
OutputFormat outputFormat(const Container& container, int inputSubtype, bool sameEncoding, std::int32_t sampleRate,
                          int channels, const std::string& target);

// libsndfile's name of an encoding, "32 bit float".
std::string encodingName(int subtype);

}  // namespace morvane::tools
