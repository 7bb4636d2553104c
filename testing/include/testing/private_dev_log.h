// A fake system log for whole-program tests: the program runs in a private
// mount namespace whose /dev holds a datagram socket at /dev/log (and the
// character devices null, zero, random and urandom of the real /dev), and
// every datagram that arrives there becomes one line of a file that the test
// reads. Needs the right to make a mount namespace (root, as in CI).
#ifndef TESTING_PRIVATE_DEV_LOG_H_
#define TESTING_PRIVATE_DEV_LOG_H_

#include <string>
#include <vector>

namespace ovra_testing {

// The exit status of the run when the namespace cannot be made; the runner
// says why on standard error. Tests skip on it.
inline constexpr int kNoPrivateDevLog = 77;

// The command line that runs `argv` with a private /dev/log whose datagrams
// go, one a line, to `datagram_file`. The run ends with the program's exit
// status (128 + the signal when a signal ended it); SIGTERM and SIGINT sent
// to the run go to the program.
std::vector<std::string> WithPrivateDevLog(const std::string& datagram_file,
                                           const std::vector<std::string>& argv);

// Gives the calling process that private /dev and returns the datagram
// socket bound at its /dev/log (close-on-exec, never descriptor 0, 1 or 2);
// -1, with the reason on standard error, when the namespace cannot be made.
// REQUIRES: the process has a single thread.
int OpenPrivateDevLog();

}  // namespace ovra_testing

#endif  // TESTING_PRIVATE_DEV_LOG_H_
