#include "output/value_axis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ovra::monitor {
namespace {

constexpr int kTotalTicks = 4;
// About this many steps on an axis scaled to the data.
constexpr double kDataSteps = 4;
constexpr std::array<const char*, 7> kByteUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
// A data-scaled axis spans at most this far either side of zero. Beyond it
// the span of two finite values, and the round steps made from it, would
// overflow to infinity; a device's value that far out is drawn at the edge.
constexpr double kDataLimit = 1e300;

// The binary unit in which `magnitude` bytes are written: its index and size.
std::pair<size_t, double> ByteUnit(double magnitude) {
  size_t unit = 0;
  double size = 1;
  while (magnitude >= size * 1024 && unit + 1 < kByteUnits.size()) {
    size *= 1024;
    ++unit;
  }
  return {unit, size};
}

// The round step (1, 2 or 5 times a power of ten) at or above `raw`.
double RoundStep(double raw) {
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw * (1 - 1e-9)) return factor * power;
  }
  return 10 * power;
}

// The fewest decimals (up to two) that write `step` exactly, so that every
// tick reads as it is; one when none does (a quarter of an odd total).
int Decimals(double step) {
  for (int decimals = 0; decimals <= 2; ++decimals) {
    const double scaled = step * std::pow(10, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return decimals;
  }
  return 1;
}

}  // namespace

std::optional<AxisScale> ParseAxisScale(std::string_view text) {
  if (text == "data") return AxisScale::kData;
  if (text == "total") return AxisScale::kTotal;
  return std::nullopt;
}

double ValueAxis::Share(double value) const {
  // Not a number for a value that is not one, and for values so far out
  // that both differences overflow (infinity over infinity).
  const double share = (value - low) / (high - low);
  return std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
}

std::vector<double> ValueAxis::Ticks() const {
  std::vector<double> ticks;
  const auto count = static_cast<int>(std::lround((high - low) / step));
  for (int i = 0; i <= count; ++i) ticks.push_back(low + step * i);
  return ticks;
}

std::string ValueAxis::Label(double value) const {
  double size = 1;
  const char* name = "%";
  if (unit == AxisUnit::kBytes) {
    const auto [index, unit_size] = ByteUnit(std::max(std::fabs(low), std::fabs(high)));
    size = unit_size;
    name = kByteUnits[index];
  }
  return fmt::format("{:.{}f} {}", value / size, Decimals(step / size), name);
}

ValueAxis MakeValueAxis(double min, double max, double total, AxisScale scale, AxisUnit unit) {
  ValueAxis axis;
  axis.unit = unit;
  if (scale == AxisScale::kTotal) {
    axis.high = unit == AxisUnit::kPercent ? 100 : total;
    if (!(axis.high > 0) || !std::isfinite(axis.high)) axis.high = std::max(1.0, max);
    axis.step = axis.high / kTotalTicks;
    return axis;
  }
  min = std::clamp(min, -kDataLimit, kDataLimit);
  max = std::clamp(max, -kDataLimit, kDataLimit);
  // Steps in the unit the labels use, so that they read as round numbers.
  const double size =
      unit == AxisUnit::kBytes ? ByteUnit(std::max(std::fabs(min), std::fabs(max))).second : 1;
  double span = max - min;
  // A flat line: a band of a tenth of its value around it (a unit for zero).
  if (!(span > 0)) span = max != 0 ? std::fabs(max) * 0.1 : size;
  axis.step = RoundStep(span / size / kDataSteps) * size;
  axis.low = std::floor(min / axis.step) * axis.step;
  axis.high = std::ceil(max / axis.step) * axis.step;
  if (axis.high <= axis.low) {
    axis.low = std::max(0.0, axis.low - axis.step);
    axis.high = axis.low + 2 * axis.step;
  }
  return axis;
}

}  // namespace ovra::monitor
