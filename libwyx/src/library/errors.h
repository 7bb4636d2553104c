// The library's error state: the last error of each thread, the texts of the
// codes it uses, and the translation of transport errors into catalogue
// numbers.

#ifndef LIBWYX_LIBRARY_ERRORS_H_
#define LIBWYX_LIBRARY_ERRORS_H_

#include <cstdint>

namespace libwyx {

int32_t LastError();

// Records `code` as the calling thread's last error and returns it, so that
// failure paths read `return Fail(code);`.
int32_t Fail(int32_t code);

// The text of a code or of its negation; null for codes the library does not
// use.
const char* ErrorText(int32_t code);

// The catalogue number for an nng error.
int32_t FromNng(int nng_error);

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_ERRORS_H_
