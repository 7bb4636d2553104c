#include "export/scraper.h"

#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace ovra::monitor {

Scraper::Scraper(const DeviceRoster& roster, std::chrono::milliseconds timeout)
    : roster_(roster), timeout_(timeout) {}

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
  // Links of devices no longer listed go (and with them their connections).
  std::map<std::string, std::unique_ptr<DeviceLink>> links;
  std::vector<DeviceLink*> asked;
  for (const DeviceAddress& device : devices) {
    std::unique_ptr<DeviceLink>& link = links[device.Label()];
    link = std::move(links_[device.Label()]);
    if (link == nullptr) link = std::make_unique<DeviceLink>(device);
    asked.push_back(link.get());
  }
  links_ = std::move(links);

  // One thread per device rather than a bounded pool: with a pool, more dead
  // devices than threads would make a scrape wait a multiple of the time-out.
  std::vector<DeviceWindow> windows(asked.size());
  {
    std::vector<std::jthread> queries;
    queries.reserve(asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
      queries.emplace_back([&, i] {
        windows[i] = asked[i]->Query(now - kScrapeLookback.count(), now, timeout_);
      });
    }
  }

  auto report = std::make_shared<ScrapeReport>();
  report->devices.reserve(windows.size());
  std::map<std::string, ErrorCounts> errors;  // devices no longer asked are dropped
  for (DeviceWindow& window : windows) {
    ErrorCounts& counts = errors[window.device];
    counts = errors_[window.device];
    counts.Count(window.outcome);
    report->devices.push_back(DeviceReport{std::move(window), counts});
  }
  errors_ = std::move(errors);
  return report;
}

}  // namespace ovra::monitor
