/*
 * Prefixes a command with the runner program, the datagram file and the "--" that the runner
 * requires before the program.
 */
#include "testing/private_dev_log.h"

namespace ovra_testing {

std::vector<std::string> WithPrivateDevLog(const std::string& datagram_file,
                                           const std::vector<std::string>& argv) {
  std::vector<std::string> command = {OVRA_PRIVATE_DEV_LOG_RUNNER, datagram_file, "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace ovra_testing
