#include "cli/log_console.h"

#include <unistd.h>

#include <atomic>

#include "logger/vog.h"

namespace ovra::monitor {
namespace {

std::atomic<bool> shown{false};
std::atomic<bool> verbose_set{false};

}  // namespace

void ShowLogRecords(bool show) {
  shown = show;
  vog::Vogger::SetConsoleFd(show ? STDERR_FILENO : -1);
}

bool LogRecordsShown() { return shown; }

void SetVerbose(bool verbose) {
  verbose_set = verbose;
  // The wrapper reports at ERROR and FATAL; below INFO stand only the
  // logger's own records of the switches above, which a record still queued
  // at exit would otherwise bring to standard error.
  vog::Vogger::SetLevel(vog::INFO);
  ShowLogRecords(verbose);
  if (verbose) {
    vog::Vogger::EnableSyslog(vog::SYSLOG_LOCAL7);
  } else {
    vog::Vogger::DisableSyslog();
  }
}

bool Verbose() { return verbose_set; }

}  // namespace ovra::monitor
