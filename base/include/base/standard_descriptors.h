// Standard input, output and error of a program that may have been started
// with some of them closed (`ovra-monitor query ... >&-`). A closed one
// leaves its number free: the next file, socket or library the process opens
// takes it, and whatever was meant for standard output would land there.
#ifndef BASE_STANDARD_DESCRIPTORS_H_
#define BASE_STANDARD_DESCRIPTORS_H_

#include <string>

#include "base/result.h"

namespace ovra {

// Opens /dev/null in the place of each of descriptors 0, 1 and 2 that is
// closed, the other way round from its use (standard input for writing,
// output and error for reading): it holds the number, and a read or write
// still fails with EBADF as on the closed descriptor, so that nothing is
// lost without a word. Remembers which were closed.
// REQUIRES: called first thing in main, before any other thread or file
// exists, and once.
Result<void> HoldStandardDescriptors();

// Whether `fd` (0, 1 or 2) was closed when HoldStandardDescriptors ran.
bool StandardDescriptorWasClosed(int fd);

// Why a write to `fd` failed with `error` (an errno), for a person:
// strerror's words, except for a standard descriptor that was closed at
// start, whose EBADF ("Bad file descriptor") would not tell them that.
std::string WriteFailure(int fd, int error);

}  // namespace ovra

#endif  // BASE_STANDARD_DESCRIPTORS_H_
