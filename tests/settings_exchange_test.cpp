// The settings between the main thread and the audio thread, one call after
// another (the suite's TakesAStateLoadedWhilePlayingAtItsNextCall has the two
// threads at once).
#include <gtest/gtest.h>

#include "plugin/settings_exchange.h"

namespace {

using morvane::plugin::PluginSettings;
using morvane::plugin::SettingsExchange;

// Every parameter at `value`, Master Gain a third of a step above it, as a
// value between its steps crosses too.
PluginSettings filledWith(std::uint8_t value)
{
    PluginSettings settings;
    for (int i = 0; i < morvane::plugin::kPluginParameterCount; ++i) settings.set(i, value);
    settings.set(morvane::params::kMasterGain, value + 1.0f / 3);
    return settings;
}

TEST(SettingsExchange, TheAudioThreadTakesTheLatestStateOfferedOnce)
{
    SettingsExchange<> exchange;
    exchange.publish(filledWith(1));
    EXPECT_EQ(exchange.take(), std::nullopt);
    EXPECT_EQ(exchange.current(), filledWith(1));

    exchange.offer(filledWith(2));
    exchange.offer(filledWith(3));
    EXPECT_EQ(exchange.current(), filledWith(3)) << "the main thread sees what it offered, not yet taken";
    EXPECT_EQ(exchange.take(), filledWith(3));
    EXPECT_EQ(exchange.take(), std::nullopt) << "taken once";

    EXPECT_EQ(exchange.current(), filledWith(1)) << "taken: what the audio thread publishes counts";
    exchange.publish(filledWith(3));
    EXPECT_EQ(exchange.current(), filledWith(3));
}

}  // namespace
