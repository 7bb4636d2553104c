// What a scrape shows of a device's answer: the newest sample of each kind.
#ifndef OVRA_MONITOR_SRC_EXPORT_NEWEST_SAMPLES_H_
#define OVRA_MONITOR_SRC_EXPORT_NEWEST_SAMPLES_H_

#include "core/device_window.h"

namespace ovra::monitor {

// Keeps in `window` only its newest sample of each kind (the last of equal
// times); keeps none unless the query succeeded, so that nothing of a
// damaged or refused answer is shown.
void KeepNewestSamples(DeviceWindow& window);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_NEWEST_SAMPLES_H_
