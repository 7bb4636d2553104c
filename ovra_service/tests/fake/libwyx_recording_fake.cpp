/*
 * Implements the messaging library's C interface as a scripted double. Each entry point builds a
 * Call under its own name, fills in the arguments and passes it to Record, which logs it in the
 * shared State and takes the next scripted result; that result, or a default, then shapes the
 * answer. The scripting and query functions work on the same State. Its mutex is not recursive, so
 * a function that holds it must not call another that locks it.
 */
#include "libwyx_recording_fake.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace libwyx_fake {
namespace {

// The names CheckFunction accepts. Each must match exactly the string its entry point gives to
// Named, since Record looks scripts up by that string.
constexpr std::array<std::string_view, 24> kFunctions = {
    "libwyx_init",
    "libwyx_get_errno",
    "libwyxcmp_strerror",
    "libwyx_makeWyxDeviceId",
    "libwyx_makeWyxDeviceAddr",
    "libwyx_getLocalWyxDeviceId",
    "libwyx_getRemoteWyxDeviceId",
    "libwyx_createInstance",
    "libwyx_createInstanceEx",
    "libwyx_releaseInstance",
    "libwyx_sync_send",
    "libwyx_sync_recv",
    "libwyx_registerWyxScanEvent",
    "libwyx_startWyxScan",
    "libwyx_stopWyxScan",
    "libwyx_reconnect_delay_set",
    "libwyx_reconnect",
    "libwyx_publish",
    "libwyx_loop_start",
    "libwyx_subscribe",
    "libwyx_unsubscribe",
    "libwyx_loop_stop",
    "libwyx__registerRouterEvent",
    "libwyx__unregisterRouterEvent",
};

struct Reception {
  std::string bytes;
  uint16_t prot = 0;
};

// results holds a queue per function name, bad_allocs a count of throws still owed. The two are
// independent, so one call can consume from both.
struct State {
  std::mutex mutex;
  std::vector<Call> calls;
  std::map<std::string, std::deque<int64_t>, std::less<>> results;
  std::map<std::string, int, std::less<>> bad_allocs;
  std::deque<Reception> receptions;
  std::map<int32_t, std::string> texts;
  // Reset leaves this alone, so generated handles stay distinct from one test to the next.
  uintptr_t next_handle = 0x1000;
};

State& TheState() {
  static State state;
  return state;
}

// Records `call` and returns the result scripted for its function, if any.
std::optional<int64_t> Record(Call call) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  std::optional<int64_t> result;
  // This lookup and the one in bad_allocs read call.function, so both must come before the call is
  // moved into the log.
  auto scripted = state.results.find(call.function);
  if (scripted != state.results.end() && !scripted->second.empty()) {
    result = scripted->second.front();
    scripted->second.pop_front();
  }
  auto failing = state.bad_allocs.find(call.function);
  state.calls.push_back(std::move(call));
  // Thrown last, once the call is logged and its scripted result used up. With result 5 and one
  // failure scripted, the first call throws and the second answers its default, not 5.
  if (failing != state.bad_allocs.end() && failing->second > 0) {
    --failing->second;
    throw std::bad_alloc();
  }
  return result;
}

// Turns a misspelt name into an immediate exception; otherwise the script would sit unused in
// State and the test would silently get default answers.
void CheckFunction(std::string_view function) {
  if (std::find(kFunctions.begin(), kFunctions.end(), function) ==
      kFunctions.end()) {
    throw std::invalid_argument("not a libwyx function: " +
                                std::string(function));
  }
}

int32_t StatusOf(std::optional<int64_t> result) {
  return static_cast<int32_t>(result.value_or(0));
}

// Records the call first, then overwrites the whole record if the status is 0. A null record is
// logged but not written to.
template <typename RecordT>
int32_t FillRecord(Call call, std::string_view pattern, RecordT* record) {
  const int32_t status = StatusOf(Record(std::move(call)));
  if (status == 0 && record != nullptr) {
    const std::vector<uint8_t> bytes = FillPattern(pattern, sizeof(RecordT));
    std::memcpy(record, bytes.data(), bytes.size());
  }
  return status;
}

Call Named(const char* function) {
  Call call;
  call.function = function;
  return call;
}

// Gives 0x1000 first, then 0x1010, 0x1020 and so on. It locks the mutex itself, so it must run
// after Record has released it.
WyxHandle NewHandle() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  const uintptr_t address = state.next_handle;
  state.next_handle += 0x10;
  return reinterpret_cast<WyxHandle>(address);
}

// A scripted value becomes the address itself, so 0 gives the null handle of a failed creation and
// next_handle does not advance.
WyxHandle HandleOf(std::optional<int64_t> result) {
  if (result.has_value()) {
    return reinterpret_cast<WyxHandle>(static_cast<uintptr_t>(*result));
  }
  return NewHandle();
}

void SetPayload(Call& call, const char* bytes, uint32_t length) {
  call.payload_address = bytes;
  call.length = length;
  // A length of 1,048,576 is still copied; 1,048,577 leaves payload empty, with address and length
  // already recorded. A huge payload is thus neither read nor duplicated.
  if (bytes != nullptr && length <= kMaxRecordedPayload) {
    call.payload.assign(bytes, length);
  }
}

// Takes the oldest reception off the queue. nullopt means none was scripted, unlike a reception
// with empty bytes, which still sets the protocol number.
std::optional<Reception> NextReception() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  if (state.receptions.empty()) {
    return std::nullopt;
  }
  Reception next = std::move(state.receptions.front());
  state.receptions.pop_front();
  return next;
}

}  // namespace

void Reset() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.calls.clear();
  state.results.clear();
  state.bad_allocs.clear();
  state.receptions.clear();
  // Pointers that libwyxcmp_strerror returned earlier dangle from here on, because the strings
  // they point into are destroyed.
  state.texts.clear();
}

void ScriptResult(std::string_view function, int64_t result) {
  CheckFunction(function);
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.results[std::string(function)].push_back(result);
}

void ScriptBadAlloc(std::string_view function) {
  CheckFunction(function);
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  ++state.bad_allocs[std::string(function)];
}

void ScriptReception(std::string bytes, uint16_t prot) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.receptions.push_back(Reception{std::move(bytes), prot});
}

void SetErrorText(int32_t code, std::string text) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.texts[code] = std::move(text);
}

std::vector<Call> Calls() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

std::vector<Call> CallsTo(std::string_view function) {
  std::vector<Call> matching;
  for (Call& call : Calls()) {
    if (call.function == function) {
      // Moves out of the copy that Calls returned, so the log itself keeps its entries.
      matching.push_back(std::move(call));
    }
  }
  return matching;
}

Call LastCallTo(std::string_view function) {
  std::vector<Call> matching = CallsTo(function);
  if (matching.empty()) {
    throw std::out_of_range("no call to " + std::string(function));
  }
  return std::move(matching.back());
}

std::vector<std::string> CalledFunctions() {
  std::vector<std::string> names;
  for (const Call& call : Calls()) {
    names.push_back(call.function);
  }
  return names;
}

std::vector<uint8_t> FillPattern(std::string_view text, std::size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  if (!text.empty()) {
    for (std::size_t i = 0; i < size; ++i) {
      // The index wraps at the text's length: "abc" over 5 bytes gives "abcab". An empty text is
      // excluded above because the modulus would be zero.
      bytes[i] = static_cast<uint8_t>(text[i % text.size()]);
    }
  }
  return bytes;
}

}  // namespace libwyx_fake

using libwyx_fake::Call;
using libwyx_fake::Named;
using libwyx_fake::Record;
using libwyx_fake::StatusOf;

extern "C" {

int32_t libwyx_init(void) { return StatusOf(Record(Named("libwyx_init"))); }

int32_t libwyx_get_errno(void) {
  return StatusOf(Record(Named("libwyx_get_errno")));
}

const char* libwyxcmp_strerror(int32_t code) {
  Call call = Named("libwyxcmp_strerror");
  call.code = code;
  // A scripted number is consumed but does not affect the answer, while a scripted bad_alloc still
  // throws. Record has to return before the lock below, since it takes the same mutex.
  Record(std::move(call));
  libwyx_fake::State& state = libwyx_fake::TheState();
  std::lock_guard lock(state.mutex);
  auto text = state.texts.find(code);
  // The text lives in the map until the next Reset, like a library's static
  // table for the duration of a test.
  return text != state.texts.end() ? text->second.c_str() : nullptr;
}

int32_t libwyx_makeWyxDeviceId(const char* text, _WyxDeviceId* record) {
  Call call = Named("libwyx_makeWyxDeviceId");
  // A std::string must not be built from a null pointer, so null becomes the empty text; the log
  // then shows null and empty alike.
  call.text = text != nullptr ? text : "";
  call.record = record;
  // Copied because the pattern is read after the call has been moved into the log, when a view of
  // call.text could no longer be relied on.
  const std::string pattern = call.text;
  return libwyx_fake::FillRecord(std::move(call), pattern, record);
}

int32_t libwyx_makeWyxDeviceAddr(const char* address, uint16_t port,
                                 _WyxDeviceAddr* record) {
  Call call = Named("libwyx_makeWyxDeviceAddr");
  call.text = address != nullptr ? address : "";
  call.port = port;
  call.record = record;
  const std::string pattern = call.text;
  return libwyx_fake::FillRecord(std::move(call), pattern, record);
}

int32_t libwyx_getLocalWyxDeviceId(_WyxDeviceId* record) {
  Call call = Named("libwyx_getLocalWyxDeviceId");
  call.record = record;
  return libwyx_fake::FillRecord(std::move(call), "local", record);
}

int32_t libwyx_getRemoteWyxDeviceId(const char* address, int32_t timeout,
                                    _WyxDeviceId* record) {
  Call call = Named("libwyx_getRemoteWyxDeviceId");
  call.text = address != nullptr ? address : "";
  call.timeout = timeout;
  call.record = record;
  const std::string pattern = call.text;
  return libwyx_fake::FillRecord(std::move(call), pattern, record);
}

WyxHandle libwyx_createInstance(_WyxDeviceId* device, WyxTransferType type) {
  Call call = Named("libwyx_createInstance");
  call.record = device;
  call.type = type;
  return libwyx_fake::HandleOf(Record(std::move(call)));
}

WyxHandle libwyx_createInstanceEx(_WyxDeviceId* device, WyxTransferType type,
                                  int32_t timeout, ConnectCallback callback,
                                  void* user) {
  Call call = Named("libwyx_createInstanceEx");
  call.record = device;
  call.type = type;
  call.timeout = timeout;
  call.connect_callback = callback;
  call.context = user;
  return libwyx_fake::HandleOf(Record(std::move(call)));
}

// Handles are not tracked: releasing the same one twice, or releasing null, is recorded and
// answers 0 each time unless scripted otherwise.
int32_t libwyx_releaseInstance(WyxHandle instance) {
  Call call = Named("libwyx_releaseInstance");
  call.instance = instance;
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx_sync_send(WyxHandle instance, uint16_t prot, uint32_t cmdGroup,
                         uint32_t cmd, const char* bytes, uint32_t length,
                         int32_t timeout) {
  Call call = Named("libwyx_sync_send");
  call.instance = instance;
  call.prot = prot;
  call.cmd_group = cmdGroup;
  call.cmd = cmd;
  libwyx_fake::SetPayload(call, bytes, length);
  call.timeout = timeout;
  // Defaults to 1 rather than 0 because WyxClient::SyncSend reports a result below 1 as a refusal.
  return static_cast<int32_t>(Record(std::move(call)).value_or(1));
}

int32_t libwyx_sync_recv(WyxHandle instance, uint16_t* prot, char* buffer,
                         uint32_t size, int32_t timeout) {
  Call call = Named("libwyx_sync_recv");
  call.instance = instance;
  call.prot_address = prot;
  call.buffer = buffer;
  call.size = size;
  call.timeout = timeout;
  // If a scripted bad_alloc is thrown here, the queued reception stays for the next call.
  const std::optional<int64_t> result = Record(std::move(call));
  uint32_t written = 0;
  if (std::optional<libwyx_fake::Reception> reception =
          libwyx_fake::NextReception()) {
    // Bytes beyond the offered size are dropped, not kept: 10 scripted bytes offered a size of 4
    // write 4, and the next call starts on the next reception.
    written = static_cast<uint32_t>(
        std::min<std::size_t>(reception->bytes.size(), size));
    // An empty vector may offer a null buffer, which memcpy must not be given even for zero bytes.
    if (written > 0) {
      std::memcpy(buffer, reception->bytes.data(), written);
    }
    if (prot != nullptr) {
      *prot = reception->prot;
    }
  }
  // A scripted result replaces the byte count but does not stop the delivery: with -11 scripted, a
  // queued reception has already been written to the buffer.
  return static_cast<int32_t>(result.value_or(written));
}

int32_t libwyx_registerWyxScanEvent(ScanEventCallback callback, void* context) {
  Call call = Named("libwyx_registerWyxScanEvent");
  call.scan_callback = callback;
  call.context = context;
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx_startWyxScan(void) {
  return StatusOf(Record(Named("libwyx_startWyxScan")));
}

int32_t libwyx_stopWyxScan(void) {
  return StatusOf(Record(Named("libwyx_stopWyxScan")));
}

int32_t libwyx_reconnect_delay_set(WyxHandle instance, int32_t delay) {
  Call call = Named("libwyx_reconnect_delay_set");
  call.instance = instance;
  call.delay = delay;
  return StatusOf(Record(std::move(call)));
}

bool libwyx_reconnect(WyxHandle instance) {
  Call call = Named("libwyx_reconnect");
  call.instance = instance;
  return Record(std::move(call)).value_or(1) != 0;
}

int32_t libwyx_publish(WyxHandle instance, uint32_t cmdGroup, uint32_t cmd,
                       const char* topic, const char* payload,
                       uint32_t length) {
  Call call = Named("libwyx_publish");
  call.instance = instance;
  call.cmd_group = cmdGroup;
  call.cmd = cmd;
  call.text = topic != nullptr ? topic : "";
  libwyx_fake::SetPayload(call, payload, length);
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx_loop_start(WyxHandle instance) {
  Call call = Named("libwyx_loop_start");
  call.instance = instance;
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx_subscribe(WyxHandle instance, const char* topic,
                         SubscribeCallback callback, void* context) {
  Call call = Named("libwyx_subscribe");
  call.instance = instance;
  call.text = topic != nullptr ? topic : "";
  call.subscribe_callback = callback;
  call.context = context;
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx_unsubscribe(WyxHandle instance, const char* topic) {
  Call call = Named("libwyx_unsubscribe");
  call.instance = instance;
  call.text = topic != nullptr ? topic : "";
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx_loop_stop(WyxHandle instance) {
  Call call = Named("libwyx_loop_stop");
  call.instance = instance;
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx__registerRouterEvent(WyxHandle instance, uint16_t prot,
                                    RouterEventCallback callback,
                                    void* context) {
  Call call = Named("libwyx__registerRouterEvent");
  call.instance = instance;
  call.prot = prot;
  call.router_callback = callback;
  call.context = context;
  return StatusOf(Record(std::move(call)));
}

int32_t libwyx__unregisterRouterEvent(WyxHandle instance, uint16_t prot) {
  // The name has two underscores after "libwyx", as the C function does; scripting it with a
  // single one throws std::invalid_argument.
  Call call = Named("libwyx__unregisterRouterEvent");
  call.instance = instance;
  call.prot = prot;
  return StatusOf(Record(std::move(call)));
}

}  // extern "C"
