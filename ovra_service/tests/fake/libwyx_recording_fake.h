// A recording stand-in for the messaging library, for unit tests: every
// function of libwyx.h, linked statically in place of liblibwyx.so. Each call
// is recorded with its arguments, and answers with a scripted result or, when
// none is scripted, with a success:
//
//   status functions          0
//   libwyx_sync_send          1
//   libwyx_sync_recv          the number of scripted bytes written (0 if none)
//   libwyx_reconnect          true
//   libwyx_createInstance(Ex) a new non-null handle (never dereferenced)
//   libwyx_get_errno          0
//   libwyxcmp_strerror        the text set by SetErrorText, or null
//
// The record functions fill their record only on success, with bytes derived
// from their input (see FillPattern), so that tests can tell which call wrote
// a record. Nothing ever invokes a callback.
//
// All state is process-wide and guarded by a mutex; call Reset() at the start
// of each test.
#ifndef OVRA_SERVICE_TESTS_FAKE_LIBWYX_RECORDING_FAKE_H_
#define OVRA_SERVICE_TESTS_FAKE_LIBWYX_RECORDING_FAKE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libwyx.h"

namespace libwyx_fake {

// Payloads longer than this are recorded by length and address only.
inline constexpr std::size_t kMaxRecordedPayload = 1 << 20;

// One call into the library. Only the fields of the called function's
// parameters are set; the others keep their defaults.
struct Call {
  std::string function;  // the C function's name, e.g. "libwyx_sync_send"
  WyxHandle instance = nullptr;
  const void* record = nullptr;  // the _WyxDeviceId / _WyxDeviceAddr given
  std::string text;              // identifier text, address or topic
  uint16_t port = 0;
  int32_t timeout = 0;
  int32_t type = 0;  // transfer type
  int32_t code = 0;  // libwyxcmp_strerror's argument
  int32_t delay = 0;
  uint16_t prot = 0;            // by value (send, router events)
  uint16_t* prot_address = nullptr;  // libwyx_sync_recv
  uint32_t cmd_group = 0;
  uint32_t cmd = 0;
  const char* payload_address = nullptr;
  std::string payload;  // the bytes, when length <= kMaxRecordedPayload
  uint32_t length = 0;  // payload length as passed
  char* buffer = nullptr;  // libwyx_sync_recv
  uint32_t size = 0;       // buffer size offered
  ConnectCallback connect_callback = nullptr;
  SubscribeCallback subscribe_callback = nullptr;
  RouterEventCallback router_callback = nullptr;
  ScanEventCallback scan_callback = nullptr;
  void* context = nullptr;  // user value or context pointer
};

// Forgets every call, scripted result and failure, scripted reception and
// error text.
void Reset();

// The next call of `function` (a libwyx.h function name) answers `result`.
// Results queue per function, first scripted first used. For the instance
// creators the value is the handle's address (0 for null); for
// libwyx_reconnect 0 is false. Throws std::invalid_argument for a name that
// is not a function of libwyx.h.
void ScriptResult(std::string_view function, int64_t result);

// The next call of `function` is recorded and then throws std::bad_alloc, as
// the library, or the wrapper handling its answer, would when memory runs
// out. Throws std::invalid_argument for a name that is not a function of
// libwyx.h.
void ScriptBadAlloc(std::string_view function);

// The next libwyx_sync_recv writes `bytes` (cut to the size offered) into the
// buffer and `prot` through its prot pointer. Without a scripted result it
// answers with the number of bytes written.
void ScriptReception(std::string bytes, uint16_t prot);

// libwyxcmp_strerror(code) answers `text` from now on.
void SetErrorText(int32_t code, std::string text);

// Every call so far, in order.
std::vector<Call> Calls();
// The calls of one function, in order.
std::vector<Call> CallsTo(std::string_view function);
// The latest call of one function; throws std::out_of_range when there was
// none, which a test reports as a failure.
Call LastCallTo(std::string_view function);
// The names of the functions called so far, in order.
std::vector<std::string> CalledFunctions();

// The bytes that a successful record function writes for `text`: its
// characters, repeated to fill `size` bytes (zeros for an empty text).
std::vector<uint8_t> FillPattern(std::string_view text, std::size_t size);

}  // namespace libwyx_fake

#endif  // OVRA_SERVICE_TESTS_FAKE_LIBWYX_RECORDING_FAKE_H_
