/*
 * Picks a container from one fixed table and settles the format word libsndfile is given for an
 * output. containerOfType and containerOfPath walk the table in order, pass over rows this
 * libsndfile build cannot encode, and return a reference into the table, which stays valid as long
 * as the program runs. outputFormat pairs such a row with an encoding and lets sf_format_check
 * judge the two together with the rate and channels. The lists in the error messages come from the
 * same table, so they name just what the searches would accept.
 */
#include "tools/render/output_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <sstream>

#include <sndfile.h>

#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

// An AIFF's FORM chunk holds the SSND chunk's samples, its 8-byte offset
// and block size, and the header before it within 32 bits.
constexpr std::int64_t kAiffMostSampleBytes = 0xffffffffLL - (1 << 16);

// WAV must stay in front, since containerOfPath takes the first row for a path without an
// extension. Its major is RF64 as well, and rf64WhenLarge is what sets it apart from the rf64 row.
constexpr std::array<Container, 9> kContainers{{
    {"wav", "WAV", "wav", SF_FORMAT_RF64, SF_FORMAT_FLOAT, true, 0, ToAStream::kHeaderFirst, SF_ENDIAN_LITTLE},
    {"w64", "W64", "w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, false, 0, ToAStream::kHeaderFirst, SF_ENDIAN_LITTLE},
    {"rf64", "RF64", "rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT, false, 0, ToAStream::kHeaderFirst, SF_ENDIAN_LITTLE},
    {"flac", "FLAC", "flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, false, 0, ToAStream::kWholeFirst, SF_ENDIAN_FILE},
    {"aiff", "AIFF", "aif aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, false, kAiffMostSampleBytes, ToAStream::kHeaderFirst,
     SF_ENDIAN_BIG},
    {"caf", "CAF", "caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, false, 0, ToAStream::kHeaderFirst, SF_ENDIAN_BIG},
    {"ogg", "Ogg Vorbis", "ogg oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false, 0, ToAStream::kAsItIs, SF_ENDIAN_FILE},
    {"opus", "Opus", "opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, false, 0, ToAStream::kAsItIs, SF_ENDIAN_FILE},
    // libsndfile completes its LAME header, which says the encoder's delay, by seeking back.
    {"mp3", "MP3", "mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false, 0, ToAStream::kWholeFirst, SF_ENDIAN_FILE},
}};

// Where libsndfile was built without an encoder (MP3 needs LAME), its
// container is not offered.
bool writable(const Container& c)
{
    // The probe uses stereo at 48000 Hz, which is also one of kOpusRates, so that the rate is no
    // reason for a refusal.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = c.major | c.bestSubtype;
    return sf_format_check(&info) != 0;
}

constexpr std::array<std::int32_t, 5> kOpusRates{8000, 12000, 16000, 24000, 48000};

std::string lowerCase(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool hasExtension(const Container& c, const std::string& extension)
{
    std::istringstream words(c.extensions);
    // Whole words are compared, so "aif" and "aiff" each need their own entry, and an empty
    // extension matches nothing.
    for (std::string word; words >> word;)
        if (word == extension) return true;
    return false;
}

std::string listOf(bool asExtensions)
{
    std::string list;
    for (const Container& c : kContainers) {
        if (!writable(c)) continue;
        std::istringstream words(asExtensions ? c.extensions : c.type);
        for (std::string word; words >> word;)
            list += std::string(list.empty() ? "" : ", ") + (asExtensions ? "." : "") + word;
    }
    return list;
}

// WAV-like containers keep 8-bit samples unsigned, the others signed.
int subtypeIn(const Container& container, int subtype)
{
    const bool unsignedBytes = container.major == SF_FORMAT_RF64 || container.major == SF_FORMAT_W64;
    if (subtype == SF_FORMAT_PCM_S8 && unsignedBytes) return SF_FORMAT_PCM_U8;
    if (subtype == SF_FORMAT_PCM_U8 && !unsignedBytes) return SF_FORMAT_PCM_S8;
    return subtype;
}

}  // namespace

const Container& containerOfType(std::string_view type)
{
    for (const Container& c : kContainers)
        if (writable(c) && hasExtension(c, lowerCase(std::string(type)))) return c;
    throw usageError("--type " + std::string(type) + ": the types are " + listOf(false));
}

const Container& containerOfPath(const std::string& path)
{
    // The extension comes with its dot: "take.WAV" gives ".WAV", searched as "wav". A name ending
    // in a bare dot gives ".", which leaves an empty word and ends in the error below.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return kContainers.front();
    for (const Container& c : kContainers)
        if (writable(c) && hasExtension(c, lowerCase(extension.substr(1)))) return c;
    throw usageError(path + ": unknown extension " + extension + "; the extensions are " + listOf(true) +
                     " (or give --type)");
}

int OutputFormat::sndfileFormat() const { return major | subtype; }

std::string OutputFormat::describe() const { return std::string(container->label) + ", " + encodingName(subtype); }

OutputFormat outputFormat(const Container& container, int inputSubtype, bool sameEncoding, std::int32_t sampleRate,
                          int channels, const std::string& target)
{
    // The braces leave out major, which then takes its default from the container pointer set just
    // before it.
    OutputFormat format{&container, sameEncoding ? subtypeIn(container, inputSubtype) : container.bestSubtype,
                        sampleRate, channels};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format.sndfileFormat();
    // Only the wav row gets this second try, as plain WAV. info.format keeps the last format
    // tried, so the check below judges that one.
    if (!sf_format_check(&info) && container.rf64WhenLarge) {
        info.format = SF_FORMAT_WAV | format.subtype;
        if (sf_format_check(&info)) format.major = SF_FORMAT_WAV;
    }
    if (!sf_format_check(&info))
        throw fileError(target + ": " + container.label + " files cannot hold the input's encoding (" +
                        encodingName(inputSubtype) + ")" + (sameEncoding ? "; leave out --same-format" : ""));
    if (format.subtype == SF_FORMAT_OPUS &&
        std::find(kOpusRates.begin(), kOpusRates.end(), sampleRate) == kOpusRates.end())
        throw fileError(target + ": Opus holds 8, 12, 16, 24 or 48 kHz, not " + std::to_string(sampleRate) +
                        " Hz; resample the input first, for example with: sox in.wav -r 48000 out.wav");
    return format;
}

std::string encodingName(int subtype)
{
    SF_FORMAT_INFO info{};
    // The lookup needs no open file, hence the null handle, and wants the subtype alone, without
    // container bits.
    info.format = subtype;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "unknown encoding";
}

}  // namespace morvane::tools
