/*
 * Keeps the choice in an atomic flag and sets the logger's console descriptor to match, -1 when
 * off.
 */
#include "cli/log_console.h"

#include <unistd.h>

#include <atomic>

#include "logger/vog.h"

namespace ovra::monitor {
namespace {

std::atomic<bool> shown{false};

}  // namespace

void ShowLogRecords(bool show) {
  shown = show;
  vog::Vogger::SetConsoleFd(show ? STDERR_FILENO : -1);
}

bool LogRecordsShown() { return shown; }

}  // namespace ovra::monitor
