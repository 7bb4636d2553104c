#include "export/scraper.h"

#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "export/newest_samples.h"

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
  // Connections of devices no longer listed go.
  std::map<std::string, std::unique_ptr<DeviceConnection>> connections;
  std::vector<DeviceConnection*> asked;
  for (const DeviceAddress& device : devices) {
    std::unique_ptr<DeviceConnection>& connection = connections[device.Label()];
    connection = std::move(connections_[device.Label()]);
    if (connection == nullptr) connection = std::make_unique<DeviceConnection>(device);
    asked.push_back(connection.get());
  }
  connections_ = std::move(connections);

  // One thread per device rather than a bounded pool: with a pool, more dead
  // devices than threads would make a scrape wait a multiple of the time-out.
  std::vector<DeviceWindow> windows(asked.size());
  {
    std::vector<std::jthread> queries;
    queries.reserve(asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
      queries.emplace_back([&, i] {
        windows[i] = asked[i]->Query(now - kScrapeLookback.count(), now, timeout_);
        KeepNewestSamples(windows[i]);
      });
    }
  }

  auto report = std::make_shared<ScrapeReport>();
  report->devices.reserve(windows.size());
  std::map<std::string, ErrorCounts> errors;  // devices no longer asked are dropped
  for (size_t i = 0; i < windows.size(); ++i) {
    DeviceWindow& window = windows[i];
    ErrorCounts& counts = errors[window.device];
    counts = errors_[window.device];
    counts.Count(window.outcome);
    const std::string& id = asked[i]->device_id();
    report->devices.push_back(DeviceReport{std::move(window), counts, {id, names_.Find(id)}});
  }
  errors_ = std::move(errors);
  return report;
}

}  // namespace ovra::monitor
