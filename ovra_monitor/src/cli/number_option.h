// The check of an option that takes a whole number, with messages that say
// what is wrong: "'abc' is not a number", "'0' is not from 1 to 3600000",
// "'-1' is less than 1".
#ifndef OVRA_MONITOR_SRC_CLI_NUMBER_OPTION_H_
#define OVRA_MONITOR_SRC_CLI_NUMBER_OPTION_H_

#include <cstdint>
#include <limits>

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Decimal digits with an optional leading '-', from `min` to `max`. With
// `max` left out, only the lower bound is named.
CLI::Validator WholeNumber(int64_t min, int64_t max = std::numeric_limits<int64_t>::max());

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_NUMBER_OPTION_H_
