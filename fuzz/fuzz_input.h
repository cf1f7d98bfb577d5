// What the fuzz targets share: the fuzzer's bytes read in order (bytes past
// the end read as zero) and test signals made from them.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace morvane::fuzzing {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word(int bytes)
    {
        std::uint32_t w = 0;
        for (int i = 0; i < bytes; ++i) w |= std::uint32_t(byte()) << (8 * i);
        return w;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Fills `x` with one of several signals; the raw kind takes the float bits
// straight from the fuzzer's bytes, so any value at all can arrive.
inline void fillSignal(std::vector<float>& x, std::uint8_t kind, ByteReader& in)
{
    std::uint32_t seed = kind * 2654435761u + 1;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float((seed >> 8) / double(1u << 23) - 1.0);
    };
    const float level = std::ldexp(1.0f, int(kind >> 3) - 16);  // 2^-16 .. 2^15
    switch (kind % 8) {
    case 0:
        for (float& v : x) v = noise();
        break;
    case 1: std::fill(x.begin(), x.end(), 0.0f); break;
    case 2:
        for (float& v : x) v = level * noise();
        break;
    case 3:
        for (float& v : x) {
            const std::uint32_t bits = in.word(4);
            std::memcpy(&v, &bits, sizeof v);
        }
        break;
    case 4:
        for (float& v : x) v = 1e30f * noise();
        break;
    case 5:
        for (float& v : x) v = std::copysign(FLT_MAX, noise());
        break;
    case 6:
        for (float& v : x) v = std::copysign(FLT_MIN, noise());
        break;
    case 7:
        for (float& v : x) v = noise();
        if (!x.empty())
            x[in.word(2) % x.size()] =
                kind & 8 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        break;
    }
}

}  // namespace morvane::fuzzing
