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
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "plugin/parameter_table.h"

namespace morvane::plugin {

class SettingsExchange {
public:
    // [main] A whole state, to run with from the audio thread's next call on.
    void offer(const PluginBytes& settings)
    {
        const std::uint32_t count = offers_.load(std::memory_order_relaxed);
        offers_.store(count + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (int i = 0; i < kPluginParameterCount; ++i) offered_[i].store(settings[i], std::memory_order_relaxed);
        offers_.store(count + 2, std::memory_order_release);
    }

    // [audio] The state offered since the last one taken, where a whole one
    // is there to read.
    std::optional<PluginBytes> take()
    {
        const std::uint32_t count = offers_.load(std::memory_order_acquire);
        if (count == taken_ || count % 2 != 0) return std::nullopt;
        PluginBytes settings;
        for (int i = 0; i < kPluginParameterCount; ++i) settings[i] = offered_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (offers_.load(std::memory_order_relaxed) != count) return std::nullopt;
        taken_ = count;
        takenOffers_.store(count, std::memory_order_release);
        return settings;
    }

    // [audio] The settings the audio thread runs with, after a call.
    void publish(const PluginBytes& settings)
    {
        for (int i = 0; i < kPluginParameterCount; ++i) published_[i].store(settings[i], std::memory_order_relaxed);
    }

    // [main] The settings as the main thread should see them: the state it
    // offered last, where the audio thread has not taken it yet, else the
    // ones the audio thread runs with.
    PluginBytes current() const
    {
        const bool pending = offers_.load(std::memory_order_relaxed) != takenOffers_.load(std::memory_order_acquire);
        PluginBytes settings;
        for (int i = 0; i < kPluginParameterCount; ++i)
            settings[i] = (pending ? offered_ : published_)[i].load(std::memory_order_relaxed);
        return settings;
    }

private:
    std::atomic<std::uint8_t> offered_[kPluginParameterCount] = {};
    std::atomic<std::uint32_t> offers_{0};
    std::uint32_t taken_ = 0;  // the audio thread's own
    std::atomic<std::uint32_t> takenOffers_{0};
    std::atomic<std::uint8_t> published_[kPluginParameterCount] = {};
};

}  // namespace morvane::plugin
