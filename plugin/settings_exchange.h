// The settings between a host's main thread and its audio thread, with no
// lock: a whole state the main thread loads while the plugin plays goes to
// the audio thread, which takes it at the start of its next call; the
// settings the audio thread runs with come back for the main thread to read
// (a state saved, a value the host asks for). Each side has one thread.
//
// The offered state is a sequence lock over atomic bytes: the main thread
// makes the count odd while it writes, even when done; the audio thread takes
// a state only where the count was even and unchanged across its reading,
// and otherwise leaves it to its next call. Neither side ever waits.
//
// The settings are the parameters' values (PluginSettings, each float as
// its bits: a value between Master Gain's steps crosses as it is), or any
// struct with them of whole numbers alone, no padding, that a format keeps
// with them (VST3's program), so that the two always travel together. A
// float itself has no unique representation (0 and -0), so none crosses as
// one: the bits a side wrote are the bits the other reads.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "plugin/settings.h"

namespace morvane::plugin {

template <class Settings = PluginSettings>
class SettingsExchange {
    static_assert(std::is_trivially_copyable_v<Settings> && std::has_unique_object_representations_v<Settings>,
                  "settings cross as their bytes, every one of them meaningful");
    static constexpr std::size_t kSize = sizeof(Settings);
    using Bytes = std::array<std::uint8_t, kSize>;

public:
    // [main] A whole state, to run with from the audio thread's next call on.
    void offer(const Settings& settings)
    {
        const Bytes bytes = std::bit_cast<Bytes>(settings);
        const std::uint32_t count = offers_.load(std::memory_order_relaxed);
        offers_.store(count + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < kSize; ++i) offered_[i].store(bytes[i], std::memory_order_relaxed);
        offers_.store(count + 2, std::memory_order_release);
    }

    // [audio] The state offered since the last one taken, where a whole one
    // is there to read.
    std::optional<Settings> take()
    {
        const std::uint32_t count = offers_.load(std::memory_order_acquire);
        if (count == taken_ || count % 2 != 0) return std::nullopt;
        const Bytes bytes = read(offered_);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (offers_.load(std::memory_order_relaxed) != count) return std::nullopt;
        taken_ = count;
        takenOffers_.store(count, std::memory_order_release);
        return std::bit_cast<Settings>(bytes);
    }

    // [audio] The settings the audio thread runs with, after a call.
    void publish(const Settings& settings)
    {
        const Bytes bytes = std::bit_cast<Bytes>(settings);
        for (std::size_t i = 0; i < kSize; ++i) published_[i].store(bytes[i], std::memory_order_relaxed);
    }

    // [main] The settings as the main thread should see them: the state it
    // offered last, where the audio thread has not taken it yet, else the
    // ones the audio thread runs with.
    Settings current() const
    {
        const bool pending = offers_.load(std::memory_order_relaxed) != takenOffers_.load(std::memory_order_acquire);
        return std::bit_cast<Settings>(read(pending ? offered_ : published_));
    }

private:
    using AtomicBytes = std::atomic<std::uint8_t>[kSize];

    static Bytes read(const AtomicBytes& from)
    {
        Bytes bytes;
        for (std::size_t i = 0; i < kSize; ++i) bytes[i] = from[i].load(std::memory_order_relaxed);
        return bytes;
    }

    AtomicBytes offered_ = {};
    std::atomic<std::uint32_t> offers_{0};
    std::uint32_t taken_ = 0;  // the audio thread's own
    std::atomic<std::uint32_t> takenOffers_{0};
    AtomicBytes published_ = {};
};

}  // namespace morvane::plugin
