/*
 * Keeps one error number per thread and translates codes into fixed texts and nng errors into
 * catalogue numbers. The translations leave the stored number alone: a result of FromNng shows up
 * in LastError only once it is passed to Fail. A later success does not clear the number by
 * itself.
 */
#include "library/errors.h"

#include <nng/nng.h>

#include <cstdlib>

#include "wire/error_codes.h"

namespace libwyx {
namespace {

using namespace wire;  // NOLINT: the catalogue constants only

// Thread-local, so it needs no lock and a failure on one thread never replaces the number another
// thread is about to read.
thread_local int32_t last_error = kErrOk;

struct CodeText {
  int32_t code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {kErrOk, "success"},
    {kErrFailed, "operation failed"},
    {kErrParameter, "invalid parameter"},
    {kErrNotInitialized, "library not initialized (libwyx_init) or nothing registered"},
    {kErrNoBuffer, "buffer too small for the message; it is kept for the next receive"},
    {kErrInvalidId, "unknown device identifier"},
    {kErrNoObject, "no such subscription or registration"},
    {kErrNoMemory, "out of memory"},
    {kErrInvalidHandle, "invalid or released instance handle"},
    {kErrNotSupported, "not supported"},
    {kErrIdMismatch, "the device at the address has another identifier"},
    {kErrOperationDenied, "not allowed from this callback"},
    {kErrInvalidSequence, "no request is waiting for its reply"},
    {kErrNetFailed, "network failure"},
    {kErrNetNotConnected, "not connected to the device"},
    {kErrNetMsgSize, "message too large"},
    {kErrNetTimeout, "timed out"},
    {kErrNetPkgInvalid, "malformed message"},
    {kErrNetInvalidAddr, "invalid address"},
    {kErrSvcPkgInvalid, "the device received a malformed message"},
    {kErrSvcInvalidService, "no service for this protocol number on the device"},
    {kErrL7UnknownCmdGroup, "unknown command group"},
    {kErrL7UnknownCmd, "unknown command"},
};

}  // namespace

int32_t LastError() { return last_error; }

int32_t Fail(int32_t code) {
  last_error = code;
  return code;
}

const char* ErrorText(int32_t code) {
  // Widened before the sign is dropped, because INT32_MIN has no positive int32_t counterpart.
  // Both 260 and -260 find "timed out".
  const int64_t magnitude = std::llabs(int64_t{code});
  for (const CodeText& entry : kTexts) {
    if (entry.code == magnitude) return entry.text;
  }
  return nullptr;
}

int32_t FromNng(int nng_error) {
  switch (nng_error) {
    case 0:
      return kErrOk;
    case NNG_ETIMEDOUT:
      return kErrNetTimeout;
    // A refused dial, a lost peer and a locally closed socket share one code, so callers cannot
    // tell them apart.
    case NNG_ECONNREFUSED:
    case NNG_ECONNRESET:
    case NNG_ECONNSHUT:
    case NNG_ECLOSED:
      return kErrNetNotConnected;
    case NNG_EADDRINVAL:
      return kErrNetInvalidAddr;
    case NNG_EMSGSIZE:
      return kErrNetMsgSize;
    case NNG_ENOMEM:
      return kErrNoMemory;
    case NNG_EPROTO:
      return kErrNetPkgInvalid;
    // Unlisted nng errors, such as NNG_ECANCELED, still count as failures.
    default:
      return kErrNetFailed;
  }
}

}  // namespace libwyx
