/*
 * Judges whether an Ogg file is complete by hopping from page header to page header, reading the
 * segment sizes but not the data they describe. The walk stops at the first page that fails, and
 * only if it reaches the end of the file does the end mark of each stream decide the result. Reads
 * use pread, so the descriptor's own position stays put.
 */
#include "tools/render/ogg_pages.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <map>

namespace morvane::tools {

namespace {

constexpr int kHeaderBytes = 27;
constexpr unsigned char kEndOfStream = 0x04;

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

}  // namespace

OggEnd oggEnding(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {OggEnding::kNotOgg, 0};
    const std::int64_t size = st.st_size;
    std::map<std::uint32_t, bool> closed;  // by serial number
    std::int64_t at = 0;
    while (at < size) {
        unsigned char header[kHeaderBytes + 255];
        if (size - at < kHeaderBytes || ::pread(fd, header, kHeaderBytes, at) != kHeaderBytes)
            return {at == 0 ? OggEnding::kNotOgg : OggEnding::kCutShort, at};
        if (std::memcmp(header, "OggS", 4) != 0) return {at == 0 ? OggEnding::kNotOgg : OggEnding::kDamaged, at};
        const int segments = header[26];
        if (::pread(fd, header + kHeaderBytes, std::size_t(segments), at + kHeaderBytes) != segments)
            return {OggEnding::kCutShort, at};
        std::int64_t bytes = kHeaderBytes + segments;
        for (int s = 0; s < segments; ++s) bytes += header[kHeaderBytes + s];
        // The offset reported is the start of the incomplete page, so everything before it is
        // whole pages.
        if (at + bytes > size) return {OggEnding::kCutShort, at};
        // Each page overwrites its stream's entry, leaving the state of the last one.
        closed[littleEndian32(header + 14)] = (header[5] & kEndOfStream) != 0;
        at += bytes;
    }
    for (const auto& [serial, ended] : closed)
        if (!ended) return {OggEnding::kCutShort, size};
    return {OggEnding::kWhole, size};
}

}  // namespace morvane::tools
