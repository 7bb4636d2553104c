// The synchronous exchange of one instance: libwyx_sync_send sends a request,
// libwyx_sync_recv waits for its reply.
//
// Each request gets a fresh id, echoed by the device. A reply that does not
// come within the receive's time-out abandons the exchange: nng drops it when
// it arrives late, and a later receive never sees it. A reply larger than the
// caller's buffer is kept for the next receive, so a caller can offer a
// larger buffer; a new send discards it. Calls are serialised per instance.

#ifndef LIBWYX_LIBRARY_EXCHANGE_H_
#define LIBWYX_LIBRARY_EXCHANGE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "library/connection.h"
#include "library/nng_handles.h"
#include "library/request_context.h"

namespace libwyx {

class Exchange {
 public:
  Exchange(const Connection& connection, std::unique_ptr<RequestContext> context);

  // Bytes put on the wire (always positive), or a negated error code.
  int32_t Send(uint16_t prot, uint32_t cmd_group, uint32_t cmd, const char* bytes,
               uint32_t length, int32_t timeout_ms);
  // Bytes written into the buffer, or a negated error code.
  int32_t Receive(uint16_t* prot, char* buffer, uint32_t size, int32_t timeout_ms);
  // Closes the context once a running exchange is over (see
  // RequestContext::Close); later exchanges fail as closed.
  void Close();

 private:
  int32_t Deliver(uint16_t* prot, char* buffer, uint32_t size);
  // The code for a transport failure: a time-out while disconnected is
  // reported as such.
  int32_t TransportError(int32_t status) const;

  const Connection& connection_;
  std::mutex mu_;
  std::unique_ptr<RequestContext> context_;
  uint32_t last_id_ = 0;
  std::optional<uint32_t> pending_id_;  // a request awaits its reply
  Message kept_reply_;                  // a reply that did not fit
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_EXCHANGE_H_
