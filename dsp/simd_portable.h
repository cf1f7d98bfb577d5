// The lanes of the kernels in plain C++, for CPUs without an instruction set
// of their own here (ARM64 and any other that is not x86): arrays of doubles,
// floats and 32-bit integers that the compiler may vectorise as it can. Every
// operation is the IEEE operation of the scalar code, lane by lane, with the
// lane order, the NaN rules of the comparisons and the shuffles of the SSE2
// lanes (simd_128_lanes.inc, simd_sse2.h), so the kernels built on them give
// the SSE2 set's results bit for bit. A mask is a lane with every bit set.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace morvane::dsp::portable {

template <class T, int N>
struct Lanes {
    T v[N];
};

struct D2 : Lanes<double, 2> {
    static D2 splat(double a) { return {{{a, a}}}; }
    static D2 make(double lane0, double lane1) { return {{{lane0, lane1}}}; }
    static D2 load(const double* p) { return {{{p[0], p[1]}}}; }
};
struct F4 : Lanes<float, 4> {
    static F4 splat(float a) { return {{{a, a, a, a}}}; }
    static F4 load(const float* p)
    {
        F4 r;
        __builtin_memcpy(r.v, static_cast<const void*>(p), sizeof r.v);
        return r;
    }
    // Lanes 0 and 1 from p[0] and p[1], lanes 2 and 3 zero.
    static F4 loadPair(const float* p) { return {{{p[0], p[1], 0.0f, 0.0f}}}; }
};
struct I4 : Lanes<std::uint32_t, 4> {
    static I4 splat(int a) { return {{{std::uint32_t(a), std::uint32_t(a), std::uint32_t(a), std::uint32_t(a)}}}; }
    // The bits of four adjacent 32-bit values of any type.
    static I4 load(const void* p)
    {
        I4 r;
        __builtin_memcpy(r.v, p, sizeof r.v);
        return r;
    }
};
// Lanes 0 and 1 in lo, 2 and 3 in hi, as the SSE2 set holds them.
struct D4 : Lanes<double, 4> {
    static D4 splat(double a) { return {{{a, a, a, a}}}; }
    static D4 make(double l0, double l1, double l2, double l3) { return {{{l0, l1, l2, l3}}}; }
    static D4 load(const double* p) { return {{{p[0], p[1], p[2], p[3]}}}; }
    // [p0, p1, p0, p1].
    static D4 loadPairTwice(const double* p) { return {{{p[0], p[1], p[0], p[1]}}}; }
};
// Eight float lanes, 0..3 and 4..7 as two F4.
struct F8 : Lanes<float, 8> {
    static F8 splat(float a) { return {{{a, a, a, a, a, a, a, a}}}; }
    static F8 make(F4 lo, F4 hi)
    {
        return {{{lo.v[0], lo.v[1], lo.v[2], lo.v[3], hi.v[0], hi.v[1], hi.v[2], hi.v[3]}}};
    }
};

// Lane-by-lane forms of one operation, for every lane type.
template <class V, class Op>
[[gnu::always_inline]] inline V each(V a, V b, Op op)
{
    for (unsigned i = 0; i < sizeof a.v / sizeof a.v[0]; ++i) a.v[i] = op(a.v[i], b.v[i]);
    return a;
}
template <class V, class Op>
[[gnu::always_inline]] inline V each(V a, Op op)
{
    for (auto& x : a.v) x = op(x);
    return a;
}

// The bits of a lane, and a lane of bits, for masks and the bit operations.
inline std::uint64_t bits(double a) { return std::bit_cast<std::uint64_t>(a); }
inline std::uint32_t bits(float a) { return std::bit_cast<std::uint32_t>(a); }
inline double fromBits(std::uint64_t b) { return std::bit_cast<double>(b); }
inline float fromBits(std::uint32_t b) { return std::bit_cast<float>(b); }
template <class T>
T maskOf(bool set)
{
    return fromBits(set ? ~decltype(bits(T{})){0} : decltype(bits(T{})){0});
}

// As the intrinsics' unaligned stores, to any adjacent values (the four
// memories of an allpass section among them).
template <class T, class V>
inline void storeLanes(T* p, const V& a)
{
    __builtin_memcpy(static_cast<void*>(p), a.v, sizeof a.v);
}
inline void store(double* p, D2 a) { storeLanes(p, a); }
inline void store(double* p, D4 a) { storeLanes(p, a); }
inline void store(float* p, F4 a) { storeLanes(p, a); }
inline void store(float* p, F8 a) { storeLanes(p, a); }
inline double lane0(D2 a) { return a.v[0]; }

template <class V>
concept FloatLanes = std::is_same_v<V, D2> || std::is_same_v<V, D4> || std::is_same_v<V, F4> || std::is_same_v<V, F8>;

template <FloatLanes V>
inline V operator+(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return x + y; });
}
template <FloatLanes V>
inline V operator-(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return x - y; });
}
template <FloatLanes V>
inline V operator*(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return x * y; });
}
template <FloatLanes V>
inline V operator/(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return x / y; });
}
template <FloatLanes V>
inline V operator|(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return fromBits(bits(x) | bits(y)); });
}
// a > b ? a : b, lane by lane: b when either is NaN.
template <FloatLanes V>
inline V maxOf(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return x > y ? x : y; });
}
// a < b ? a : b, lane by lane: b when either is NaN.
template <FloatLanes V>
inline V minOf(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return x < y ? x : y; });
}
// All ones where a > b.
template <FloatLanes V>
inline V greater(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return maskOf<decltype(x)>(x > y); });
}
// All ones where a != b or either is NaN.
template <FloatLanes V>
inline V notEqual(V a, V b)
{
    return each(a, b, [](auto x, auto y) { return maskOf<decltype(x)>(!(x == y)); });
}
template <FloatLanes V>
inline V select(V mask, V a, V b)
{
    for (unsigned i = 0; i < sizeof a.v / sizeof a.v[0]; ++i)
        a.v[i] = fromBits((bits(mask.v[i]) & bits(a.v[i])) | (~bits(mask.v[i]) & bits(b.v[i])));
    return a;
}
template <FloatLanes V>
inline V abs(V a)
{
    return each(a, [](auto x) { return std::fabs(x); });
}
template <FloatLanes V>
inline V sqrt(V a)
{
    return each(a, [](auto x) { return std::sqrt(x); });
}
template <FloatLanes V>
inline V roundToFloat(V a)
{
    for (auto& x : a.v) x = static_cast<float>(x);
    return a;
}
inline D4 roundToFloatInRange(D4 a) { return roundToFloat(a); }
// Zero where |a| < threshold; other values (NaN included) stay.
template <FloatLanes V>
inline V flushBelow(V a, double threshold)
{
    return each(a, [threshold](auto x) { return std::fabs(x) < threshold ? decltype(x)(0) : x; });
}
// True when every lane is finite: a - a is exactly 0 for a finite value and
// NaN for a NaN or an infinity, and cannot overflow.
template <FloatLanes V>
inline bool allFinite(V a)
{
    bool finite = true;
    for (auto x : a.v) finite = finite && x - x == 0;
    return finite;
}
// Bit i set where the sign bit of lane i of the mask is set.
template <FloatLanes V>
inline int laneBits(V mask)
{
    int b = 0;
    for (unsigned i = 0; i < sizeof mask.v / sizeof mask.v[0]; ++i) b |= int(std::signbit(mask.v[i])) << i;
    return b;
}

// [a0, b0] and [a1, b1].
inline D2 lowLanes(D2 a, D2 b) { return D2::make(a.v[0], b.v[0]); }
inline D2 highLanes(D2 a, D2 b) { return D2::make(a.v[1], b.v[1]); }
// [old1, fresh0]: a two-sample memory advanced by one sample.
inline D2 shiftIn(D2 old, D2 fresh) { return D2::make(old.v[1], fresh.v[0]); }
inline D4 shiftIn(D4 old, D4 fresh) { return D4::make(old.v[1], fresh.v[0], old.v[3], fresh.v[2]); }

inline F4 make4(float a, float b, float c, float d) { return {{{a, b, c, d}}}; }
// [a2, a3, a2, a3].
inline F4 upperHalf(F4 a) { return make4(a.v[2], a.v[3], a.v[2], a.v[3]); }
// [a0, a1, b0, b1] and [a2, a3, b2, b3].
inline F4 lowHalves(F4 a, F4 b) { return make4(a.v[0], a.v[1], b.v[0], b.v[1]); }
inline F4 highHalves(F4 a, F4 b) { return make4(a.v[2], a.v[3], b.v[2], b.v[3]); }
// [a0, a2, b0, b2] and [a1, a3, b1, b3].
inline F4 firstOfPairs(F4 a, F4 b) { return make4(a.v[0], a.v[2], b.v[0], b.v[2]); }
inline F4 secondOfPairs(F4 a, F4 b) { return make4(a.v[1], a.v[3], b.v[1], b.v[3]); }
// [a1, a0, b1, b0] and [a3, a2, b3, b2].
inline F4 swappedLowPairs(F4 a, F4 b) { return make4(a.v[1], a.v[0], b.v[1], b.v[0]); }
inline F4 swappedHighPairs(F4 a, F4 b) { return make4(a.v[3], a.v[2], b.v[3], b.v[2]); }
// [a0, a2, a1, a3].
inline F4 channelsOfFrames(F4 a) { return make4(a.v[0], a.v[2], a.v[1], a.v[3]); }
// [a0, a0, b0, b0].
inline F4 firstLanes(F4 a, F4 b) { return make4(a.v[0], a.v[0], b.v[0], b.v[0]); }
// [a0, a1, a0, a1].
inline F4 repeatLowPair(F4 a) { return make4(a.v[0], a.v[1], a.v[0], a.v[1]); }
inline D2 widenLow(F4 a) { return D2::make(a.v[0], a.v[1]); }
// Lanes 0 and 1 rounded to float; lanes 2 and 3 zero.
inline F4 narrow(D2 a) { return make4(float(a.v[0]), float(a.v[1]), 0.0f, 0.0f); }

inline I4 bitsOf(F4 a)
{
    I4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = bits(a.v[i]);
    return r;
}
inline F4 floatsOf(I4 a)
{
    F4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = fromBits(a.v[i]);
    return r;
}
inline I4 operator+(I4 a, I4 b)
{
    return each(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline I4 operator-(I4 a, I4 b)
{
    return each(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline I4 operator&(I4 a, I4 b)
{
    return each(a, b, [](std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline I4 operator|(I4 a, I4 b)
{
    return each(a, b, [](std::uint32_t x, std::uint32_t y) { return x | y; });
}
inline I4 shiftRight(I4 a, int n)
{
    return each(a, [n](std::uint32_t x) { return x >> n; });
}
// All ones where a == b.
inline I4 equal(I4 a, I4 b)
{
    return each(a, b, [](std::uint32_t x, std::uint32_t y) { return x == y ? ~0u : 0u; });
}
inline bool anyBitSet(I4 a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) != 0; }

inline D4 join(D2 lo, D2 hi) { return D4::make(lo.v[0], lo.v[1], hi.v[0], hi.v[1]); }
inline D2 low(D4 a) { return D2::make(a.v[0], a.v[1]); }
inline D2 high(D4 a) { return D2::make(a.v[2], a.v[3]); }
// [a0, a2, a1, a3]: a left and a right pair of samples, frame by frame.
inline D4 framesOfPairs(D4 a) { return D4::make(a.v[0], a.v[2], a.v[1], a.v[3]); }
// [a0, a0, a1, a1].
inline D4 repeatEach(D2 a) { return D4::make(a.v[0], a.v[0], a.v[1], a.v[1]); }
// [a0, a2, a0, a2] and [a1, a3, a1, a3].
inline D4 spreadEvens(D4 a) { return D4::make(a.v[0], a.v[2], a.v[0], a.v[2]); }
inline D4 spreadOdds(D4 a) { return D4::make(a.v[1], a.v[3], a.v[1], a.v[3]); }
inline D4 widen(F4 a) { return D4::make(a.v[0], a.v[1], a.v[2], a.v[3]); }
inline F4 narrow(D4 a) { return make4(float(a.v[0]), float(a.v[1]), float(a.v[2]), float(a.v[3])); }
inline D4 widenInts(I4 a)
{
    return D4::make(std::int32_t(a.v[0]), std::int32_t(a.v[1]), std::int32_t(a.v[2]), std::int32_t(a.v[3]));
}
// 2^k for k in the low bits of a double (k within the normal exponents
// -1022..1023, as two's complement modulo 2^12): the low 12 bits plus the
// bias, moved into the exponent field.
inline D4 powerOfTwoAt(D4 k)
{
    return each(k, [](double x) { return fromBits((bits(x) + 1023) << 52); });
}

inline F4 low(F8 a) { return make4(a.v[0], a.v[1], a.v[2], a.v[3]); }
inline F4 high(F8 a) { return make4(a.v[4], a.v[5], a.v[6], a.v[7]); }
// lowHalves and highHalves of F4 in each half.
inline F8 lowHalves(F8 a, F8 b) { return F8::make(lowHalves(low(a), low(b)), lowHalves(high(a), high(b))); }
inline F8 highHalves(F8 a, F8 b) { return F8::make(highHalves(low(a), low(b)), highHalves(high(a), high(b))); }

struct Isa {
    using D2 = portable::D2;
    using D4 = portable::D4;
    using F4 = portable::F4;
    using F8 = portable::F8;
    using I4 = portable::I4;
    static constexpr int kSplitterInputSlots = 1;
};

}  // namespace morvane::dsp::portable
