/*
 * Answers scrapes from rounds of device queries. Run counts the scrape, then waits for the round
 * in flight or, when there is none, runs Round itself with the mutex released. Round asks the
 * roster's devices, builds new maps of error counts and identifiers, and puts them in place under
 * the mutex once its report is complete. NoAnswerInTime builds its report from those maps without
 * asking any device.
 */
#include "export/scraper.h"

#include <utility>
#include <vector>

#include "core/device_query.h"

namespace ovra::monitor {

Scraper::Scraper(const DeviceRoster& roster, const DeviceNames& names)
    : roster_(roster), names_(names) {}

Scraper::Scrape Scraper::Run(std::chrono::milliseconds timeout) {
  // Taken before the mutex, so time spent waiting for the lock counts against this scrape too.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t scrapes_total = ++scrapes_total_;
  if (const auto running = round_.Running(); running.valid()) {
    // The round needs the mutex to finish, and NoAnswerInTime locks it as well, so waiting with it
    // held would block both.
    lock.unlock();
    if (running.wait_until(deadline) != std::future_status::ready) {
      return Scrape{NoAnswerInTime(), scrapes_total};
    }
    // A round that threw throws its exception again here, in each scrape that shared it.
    return Scrape{running.get(), scrapes_total};
  }
  // The mutex is held again on return, which covers the write to latest_; if Round throws, latest_
  // keeps the earlier report.
  std::shared_ptr<const ScrapeReport> report = round_.Run(lock, [&] { return Round(timeout); });
  latest_ = report;
  return Scrape{std::move(report), scrapes_total};
}

// The copied pointer keeps its report alive after a later round replaces latest_.
std::shared_ptr<const ScrapeReport> Scraper::Latest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return latest_;
}

std::shared_ptr<const ScrapeReport> Scraper::NoAnswerInTime() const {
  auto report = std::make_shared<ScrapeReport>();
  std::lock_guard<std::mutex> lock(mu_);
  for (const DeviceAddress& device : roster_.Devices()) {
    DeviceWindow window;
    window.device = device.Label();
    window.outcome = QueryOutcome::kUnreachable;
    window.error = "no answer within the scrape's time-out";
    // The round still running counts this device's failure, if any.
    const auto counts = errors_.find(window.device);
    const auto id = ids_.find(window.device);
    DeviceIdentity identity;
    if (id != ids_.end()) identity = DeviceIdentity{id->second, names_.Find(window.device)};
    report->devices.push_back(ReportDevice(
        std::move(window), counts == errors_.end() ? ErrorCounts{} : counts->second,
        std::move(identity)));
  }
  return report;
}

std::shared_ptr<const ScrapeReport> Scraper::Round(std::chrono::milliseconds timeout) {
  const std::vector<DeviceAddress> devices = roster_.Devices();
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::vector<DeviceWindow> windows =
      QueryDevices(devices, now - kScrapeLookback.count(), now, timeout, kept_);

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
    // Looked up before the window is moved away, since the key is the window's own string.
    DeviceIdentity identity{id, names_.Find(window.device)};
    report->devices.push_back(ReportDevice(std::move(window), counts, std::move(identity)));
  }
  // Only one round runs at a time, so it reads these unlocked; scrapes that
  // run out of time read them while it runs.
  std::lock_guard<std::mutex> lock(mu_);
  errors_ = std::move(errors);
  ids_ = std::move(ids);
  state_log_.Update(*report);
  return report;
}

}  // namespace ovra::monitor
