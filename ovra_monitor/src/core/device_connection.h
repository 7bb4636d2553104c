// The monitoring exchange with one device: a window query on a connection,
// and the one-shot query that makes the connection for it.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_CONNECTION_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_CONNECTION_H_

#include <cstdint>
#include <string_view>

#include "core/deadline.h"
#include "core/device_address.h"
#include "core/device_window.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

// Asks `client`, connected to a device, for the window [from, to] over that
// one connection, in pieces whose answers fit (core/window_pieces.h), and
// waits for the answers until `deadline`. Sets `window`'s from, to, samples
// (in time order, each once), held_from, outcome and error:
// kUnreachable ("not reachable (CODE)") when a request could not be sent or
// its answer never came, which leaves the connection suspect; kRefused (the
// code's name) when the device or the library refused; kMalformed
// ("malformed answer (K of N bytes kept)") when an answer did not decode
// whole, or when the window held more samples than a query keeps ("more
// than N samples: kept the newest"). A failed piece ends the exchange with
// the samples that came before it and those of the failed answer that
// arrived whole; samples dropped by the sample checks are counted over all
// pieces as TakeAnswer counts them.
void Exchange(tallix::ovra_service::WyxClient& client, int64_t from, int64_t to,
              Deadline deadline, DeviceWindow& window);

// Decodes `answer` into `window`, whose from and to are set: its samples
// that pass the sample checks (monitor_protocol/sample_checks.h), and the
// outcome and error when it did not decode whole, was a refusal or carried
// samples that were dropped: then the outcome is at least kMalformed and the
// error ends in "N samples dropped: ..." (after "; " when it had one).
void TakeAnswer(std::string_view answer, DeviceWindow& window);

// One device, one shot: resolves its host, looks it up, creates an
// instance, runs Exchange and releases the instance, all by `deadline`.
// Nothing of the device (socket, dialer, library thread) is held once it
// returns. The library is told not to reconnect during the exchange, and no
// step starts after the deadline; a refused connection ends the query when
// the library reports the refusal. Sets the window's
// device, from, to, samples, outcome, error and duration: kUnreachable with
// "cannot resolve HOST (reason)" or "not reachable (CODE)" when the device
// could not be asked, else as Exchange.
DeviceWindow QueryOnce(const DeviceAddress& device, int64_t from, int64_t to,
                       Deadline deadline);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_CONNECTION_H_
