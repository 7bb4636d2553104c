// One scrape: every device of the roster asked for its recent samples by the
// tools' one policy for many devices (core/device_query.h), so a scrape takes
// no longer than the time-out however many devices are slow or dead and a
// refusing device costs no time-out. The connections made for a scrape are
// kept for the next ones (core/kept_connections.h): a device is dialled at
// most once a scrape, and only while it has no connection that works.
// Scrapes that arrive while a round of queries runs share its answers
// instead of asking again. Each scrape answers within its own time-out: one
// that cannot wait for the shared round to end shows every device down.
#ifndef OVRA_MONITOR_SRC_EXPORT_SCRAPER_H_
#define OVRA_MONITOR_SRC_EXPORT_SCRAPER_H_

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/descriptor_budget.h"
#include "core/kept_connections.h"
#include "export/device_names.h"
#include "export/device_state_log.h"
#include "export/device_roster.h"
#include "export/scrape_report.h"
#include "export/shared_round.h"

namespace ovra::monitor {

// How far back a scrape asks: enough for devices that sample up to once a
// minute, little enough to keep answers small.
inline constexpr std::chrono::seconds kScrapeLookback{60};

class Scraper {
 public:
  // `names` tells the devices' names, by address.
  Scraper(const DeviceRoster& roster, const DeviceNames& names);

  struct Scrape {
    std::shared_ptr<const ScrapeReport> report;
    uint64_t scrapes_total = 0;  // this one included
  };
  // Answers within `timeout`. Throws what the round of queries throws
  // (running out of memory or threads); the next scrape tries again.
  Scrape Run(std::chrono::milliseconds timeout);

  // The report of the last round, or null before the first.
  std::shared_ptr<const ScrapeReport> Latest() const;

 private:
  std::shared_ptr<const ScrapeReport> Round(std::chrono::milliseconds timeout);
  // Every device down, for a scrape whose time ran out while another's
  // round still asked.
  std::shared_ptr<const ScrapeReport> NoAnswerInTime() const;

  const DeviceRoster& roster_;
  const DeviceNames& names_;

  mutable std::mutex mu_;
  uint64_t scrapes_total_ = 0;
  SharedRound<std::shared_ptr<const ScrapeReport>> round_;
  std::shared_ptr<const ScrapeReport> latest_;
  // Written by the round in flight under `mu_`.
  std::map<std::string, ErrorCounts> errors_;
  // The identifier each device gave when last reached, by label: a device
  // that is down is still named by it.
  std::map<std::string, std::string> ids_;
  DeviceStateLog state_log_;
  // Used by the round in flight only.
  KeptConnections kept_{KeptConnectionLimit()};
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SCRAPER_H_
