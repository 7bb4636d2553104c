/*
 * Turns a level into its name, its coloured name or its system-log priority by indexing constant
 * tables. The view functions check the range first and the priority lookup clamps, so both accept
 * a stray number; LevelString indexes unchecked.
 */
#include "logger/utils.h"

#include <syslog.h>

#include <algorithm>

namespace vog {
namespace {

// The header spells these priorities as plain numbers; a platform whose syslog.h differs fails to
// build here.
static_assert(LoggerTools::kLevelSyslogs[TRACE] == LOG_DEBUG);
static_assert(LoggerTools::kLevelSyslogs[DEBUG] == LOG_DEBUG);
static_assert(LoggerTools::kLevelSyslogs[INFO] == LOG_INFO);
static_assert(LoggerTools::kLevelSyslogs[WARN] == LOG_WARNING);
static_assert(LoggerTools::kLevelSyslogs[ERROR] == LOG_ERR);
static_assert(LoggerTools::kLevelSyslogs[FATAL] == LOG_CRIT);

// "\e[38;2;RRR;GGG;BBBm" + name + "\e[0m", each component as three digits.
constexpr std::array<std::string_view, 6> kColoredLevels = {
    "\x1b[38;2;000;000;255mTRACE\x1b[0m", "\x1b[38;2;000;255;255mDEBUG\x1b[0m",
    "\x1b[38;2;000;128;000mINFO\x1b[0m",  "\x1b[38;2;255;255;000mWARN\x1b[0m",
    "\x1b[38;2;255;000;000mERROR\x1b[0m", "\x1b[38;2;255;000;255mFATAL\x1b[0m"};

bool InRange(VogLevel level) {
  // Compared as unsigned, so negative values are out of range too.
  return static_cast<uint32_t>(level) < kColoredLevels.size();
}

}  // namespace

std::string LoggerTools::LevelString(VogLevel level) {
  return std::string(kLevelStrings[level]);
}

std::string LoggerTools::LevelStringWithColor(VogLevel level) {
  return std::string(ColoredLevel(level));
}

std::string_view LoggerTools::ColoredLevel(VogLevel level) noexcept {
  // The view points into a constant table, so it never dangles; level 6 or -1 gives an empty one.
  return InRange(level) ? kColoredLevels[level] : std::string_view();
}

std::string_view LoggerTools::PlainLevel(VogLevel level) noexcept {
  return InRange(level) ? kLevelStrings[level] : std::string_view();
}

int32_t LoggerTools::SyslogPriority(VogLevel level) noexcept {
  // Clamping comes before indexing: level 9 becomes 5 and yields 2, level -3 becomes 0 and yields
  // 7.
  return kLevelSyslogs[std::clamp<int32_t>(level, TRACE, FATAL)];
}

}  // namespace vog
