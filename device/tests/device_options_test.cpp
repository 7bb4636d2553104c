/*
 * Checks how ParseDeviceOptions turns a command line into settings, and how DefaultDeviceId
 * derives an identifier from them. The parser also reads LIBWYX_PORT from the process environment,
 * which the tests share, so the tests that depend on it set or clear it themselves. A refused
 * command line comes back as a result that is not ok and carries an error text.
 */
#include "device_options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ovra_device {
namespace {

TEST(DeviceOptions, DefaultsAndEveryOption) {
  // A value left in the environment would replace the default port checked below.
  unsetenv("LIBWYX_PORT");
  const auto defaults = ParseDeviceOptions({});
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(defaults->port, 50504);
  EXPECT_EQ(defaults->bind, "127.0.0.1");
  EXPECT_EQ(defaults->interval.count(), 1);
  EXPECT_EQ(defaults->history.count(), 600);
  EXPECT_EQ(defaults->prefill.count(), 0);
  EXPECT_EQ(defaults->disk, "/");
  EXPECT_FALSE(defaults->id.has_value());
  EXPECT_EQ(defaults->peers.max_connections, 128);
  EXPECT_EQ(defaults->peers.idle_timeout, std::chrono::seconds(120));
  EXPECT_EQ(defaults->log_level, vog::INFO);

  // Both spellings of an option are covered: its value as the next argument, and joined with "=".
  const auto parsed =
      ParseDeviceOptions({"--port", "6000", "--interval=5", "--history", "60", "--disk", "/srv/data",
                          "--bind", "0.0.0.0", "--id", "02:00:00:00:00:01", "--name", "n",
                          "--max-connections", "16", "--idle-timeout", "30", "--prefill", "86400",
                          "--log.level", "warn"});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->port, 6000);
  EXPECT_EQ(parsed->interval.count(), 5);
  EXPECT_EQ(parsed->history.count(), 60);
  EXPECT_EQ(parsed->prefill.count(), 86400);
  EXPECT_EQ(parsed->disk, "/srv/data");
  EXPECT_EQ(parsed->bind, "0.0.0.0");
  ASSERT_TRUE(parsed->id.has_value());
  EXPECT_EQ((*parsed->id)[5], 1);
  EXPECT_EQ(parsed->name, "n");
  EXPECT_EQ(parsed->peers.max_connections, 16);
  EXPECT_EQ(parsed->peers.idle_timeout, std::chrono::seconds(30));
  EXPECT_EQ(parsed->log_level, vog::WARN);
  EXPECT_TRUE(ParseDeviceOptions({"--help"})->help);
}

TEST(DeviceOptions, DefaultPortFollowsTheLibrarysVariable) {
  setenv("LIBWYX_PORT", "6100", 1);
  EXPECT_EQ(ParseDeviceOptions({})->port, 6100);
  // A value that is no port does not fail the parse; the built-in default applies.
  setenv("LIBWYX_PORT", "junk", 1);
  EXPECT_EQ(ParseDeviceOptions({})->port, 50504);
  unsetenv("LIBWYX_PORT");
}

TEST(DeviceOptions, RefusedCommandLines) {
  // Level names are case-sensitive: "WARN" is refused here, while "warn" is accepted above.
  const std::vector<std::vector<std::string>> refused = {
      {"--port", "0"},         {"--port", "65535"},  {"--port", "12x"}, {"--interval", "0"},
      {"--history", "-1"},     {"--bind", "host"},   {"--id", "1:2"},   {"--disk", ""},
      {"--frobnicate", "1"},   {"--port"},           {"--name", ""},
      {"--max-connections", "0"}, {"--idle-timeout", "0"}, {"--idle-timeout", "2h"},
      {"--prefill", "0"},       {"--prefill", "604801"},
      {"--log.level", "WARN"},  {"--log.level", "trace"}, {"--log.level", ""},
  };
  for (const auto& args : refused) {
    const auto parsed = ParseDeviceOptions(args);
    // Must stop the test on failure, since error() is read next.
    ASSERT_FALSE(parsed.ok()) << args[0];
    EXPECT_NE(parsed.error(), "") << args[0];
  }
}

// Three devices on one host, one port each address: three identifiers.
TEST(DeviceOptions, DefaultIdentifierTakesTheBindAddress) {
  // Dereferences the result unchecked, so the arguments given must parse.
  const auto id = [](const std::vector<std::string>& args) {
    return DefaultDeviceId(*ParseDeviceOptions(args));
  };
  const auto a = id({"--bind", "127.0.0.2", "--port", "47000"});
  EXPECT_NE(a, id({"--bind", "127.0.0.3", "--port", "47000"}));
  EXPECT_NE(a, id({"--bind", "127.0.0.2", "--port", "47002"}));
  // Equal arguments give an equal identifier, so it is derived and not random.
  EXPECT_EQ(a, id({"--bind", "127.0.0.2", "--port", "47000"}));
}

}  // namespace
}  // namespace ovra_device
