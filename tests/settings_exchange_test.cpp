// The settings between the main thread and the audio thread, one call after
// another (the suite's TakesAStateLoadedWhilePlayingAtItsNextCall has the two
// threads at once).
#include <gtest/gtest.h>

#include "plugin/settings_exchange.h"

namespace {

using morvane::plugin::PluginBytes;
using morvane::plugin::SettingsExchange;

PluginBytes filledWith(std::uint8_t value)
{
    PluginBytes bytes;
    bytes.fill(value);
    return bytes;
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
