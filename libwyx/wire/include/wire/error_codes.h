// Numbers of the error catalogue (enums.errors.Errors) that the messaging
// library and the device use. Kept as plain constants so that the library
// does not depend on the generated schema code.

#ifndef LIBWYX_WIRE_ERROR_CODES_H_
#define LIBWYX_WIRE_ERROR_CODES_H_

#include <cstdint>

namespace libwyx::wire {

inline constexpr int32_t kErrOk = 0;
inline constexpr int32_t kErrFailed = 1;
inline constexpr int32_t kErrParameter = 2;
inline constexpr int32_t kErrNotInitialized = 3;
inline constexpr int32_t kErrNoBuffer = 6;
inline constexpr int32_t kErrInvalidId = 10;
inline constexpr int32_t kErrNoObject = 13;
inline constexpr int32_t kErrNoMemory = 14;
inline constexpr int32_t kErrInvalidHandle = 18;
inline constexpr int32_t kErrNotSupported = 22;
inline constexpr int32_t kErrIdMismatch = 31;
inline constexpr int32_t kErrOperationDenied = 37;
inline constexpr int32_t kErrInvalidSequence = 50;
inline constexpr int32_t kErrNetFailed = 256;
inline constexpr int32_t kErrNetNotConnected = 257;
inline constexpr int32_t kErrNetMsgSize = 258;
inline constexpr int32_t kErrNetTimeout = 260;
inline constexpr int32_t kErrNetPkgInvalid = 261;
inline constexpr int32_t kErrNetInvalidAddr = 262;
inline constexpr int32_t kErrSvcPkgInvalid = 288;
inline constexpr int32_t kErrSvcInvalidService = 289;
inline constexpr int32_t kErrL7UnknownCmdGroup = 769;
inline constexpr int32_t kErrL7UnknownCmd = 770;

}  // namespace libwyx::wire

#endif  // LIBWYX_WIRE_ERROR_CODES_H_
