// A picture of a window of samples: a self-contained SVG document.
#ifndef OVRA_MONITOR_SRC_OUTPUT_SVG_PLOT_H_
#define OVRA_MONITOR_SRC_OUTPUT_SVG_PLOT_H_

#include <span>
#include <string>

#include "core/device_window.h"
#include "output/value_axis.h"

namespace ovra::monitor {

// Three stacked panels (CPU %, memory, disk) over the window [from, to] of
// the first window, a local-time axis (with dates past a day), one line per
// device in a colour and dash pattern of its own and a legend naming each
// device (and its error, if any) in as many rows as the picture's width
// needs, the picture as much taller; a label too long for a row is cut with
// an ellipsis. The value axes follow `scale`; the byte panels'
// titles name the largest total. A panel without samples says so. A line
// has at most four points per pixel column (KeepColumnExtremes), so a long
// window stays a small picture.
std::string RenderSvgPlot(std::span<const DeviceWindow> windows, AxisScale scale);

// Whether any of `windows` holds a sample.
bool HasSamples(std::span<const DeviceWindow> windows);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_SVG_PLOT_H_
