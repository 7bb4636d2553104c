#include "export/scraper.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/device_query.h"

namespace ovra::monitor {

Scraper::Scraper(const DeviceRoster& roster, const DeviceNames& names,
                 std::chrono::milliseconds timeout)
    : roster_(roster), names_(names), timeout_(timeout) {}

Scraper::Scrape Scraper::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t scrapes_total = ++scrapes_total_;
  if (in_flight_.valid()) {
    auto round = in_flight_;
    lock.unlock();
    return Scrape{round.get(), scrapes_total};
  }
  std::promise<std::shared_ptr<const ScrapeReport>> promise;
  in_flight_ = promise.get_future().share();
  lock.unlock();

  std::shared_ptr<const ScrapeReport> report;
  try {
    report = Round();
  } catch (...) {
    promise.set_exception(std::current_exception());
    lock.lock();
    in_flight_ = {};
    throw;
  }
  promise.set_value(report);
  lock.lock();
  in_flight_ = {};
  latest_ = report;
  return Scrape{std::move(report), scrapes_total};
}

std::shared_ptr<const ScrapeReport> Scraper::Latest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return latest_;
}

std::shared_ptr<const ScrapeReport> Scraper::Round() {
  const std::vector<DeviceAddress> devices = roster_.Devices();
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::vector<DeviceWindow> windows =
      QueryDevices(devices, now - kScrapeLookback.count(), now, timeout_);

  auto report = std::make_shared<ScrapeReport>();
  report->devices.reserve(windows.size());
  // Devices no longer asked are dropped from both.
  std::map<std::string, ErrorCounts> errors;
  std::map<std::string, std::string> ids;
  for (DeviceWindow& window : windows) {
    ErrorCounts& counts = errors[window.device];
    counts = errors_[window.device];
    counts.Count(window.outcome);
    std::string& id = ids[window.device];
    id = window.device_id.empty() ? ids_[window.device] : window.device_id;
    DeviceIdentity identity{id, names_.Find(id)};
    report->devices.push_back(ReportDevice(std::move(window), counts, std::move(identity)));
  }
  errors_ = std::move(errors);
  ids_ = std::move(ids);
  state_log_.Update(*report);
  return report;
}

}  // namespace ovra::monitor
