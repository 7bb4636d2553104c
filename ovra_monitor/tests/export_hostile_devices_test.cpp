// Hostile devices against the exporter as a process: three devices that
// flood every answer with samples, under four clients on each of /,
// /api/devices, /metrics and /probe. What they make it hold is bounded by
// the window, not by their answers: resident memory at its peak and once
// idle, the time each request takes, and what /api/devices gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "export_test_support.h"

namespace ovra::monitor::testing {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr double kGoalMiB = 64;

TEST(ExportHostileDevices, WhatTheyMakeItHoldIsBoundedByTheWindow) {
#ifndef OVRA_RUN_FLOODS
  GTEST_SKIP() << "floods run in the plain build only";
#endif
  const struct {
    size_t answer_bytes;
    const char* reason;
  } cases[] = {
      {128 << 10, "samples: kept the newest"},
      {1 << 20, "answer larger than 262144 bytes"},
      // Past the messaging library's limit on a message: it drops the
      // connection at the message's length, before the bytes.
      {(16 << 20) - 4096, "connection lost while waiting for the answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer_bytes);
    TempFolder folder;
    std::vector<std::unique_ptr<FloodingDevice>> devices;
    std::vector<std::string> arguments;
    for (const std::string& host : LoopbackHosts(3)) {
      devices.push_back(std::make_unique<FloodingDevice>(folder, host, c.answer_bytes));
      arguments.insert(arguments.end(), {"--device", devices.back()->Label()});
    }
    ExporterProcess exporter(folder, arguments);

    std::mutex mu;
    std::vector<std::string> failures;
    std::string devices_json;
    Clock::duration slowest{};
    const auto until = Clock::now() + std::chrono::seconds(3);
    std::vector<std::thread> clients;
    const std::vector<std::string> paths = {"/", "/api/devices", "/metrics",
                                            "/probe?target=" + devices[0]->Label()};
    for (const std::string& path : paths) {
      for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&, path] {
          while (Clock::now() < until) {
            const auto started = Clock::now();
            const auto answer = HttpGet(exporter.port(), path);
            std::lock_guard<std::mutex> lock(mu);
            slowest = std::max(slowest, Clock::now() - started);
            if (!answer || answer->status != 200) {
              failures.push_back(path);
            } else if (path == "/api/devices") {
              devices_json = answer->body;
            }
          }
        });
      }
    }
    for (std::thread& client : clients) client.join();
    const pid_t pid = exporter.process().pid();
    EXPECT_LT(PeakResidentMiB(pid), kGoalMiB);
    EXPECT_THAT(failures, ::testing::IsEmpty());
    // A request waits for at most one live query or scrape before its own
    // (--timeout 1 s each), with room for a loaded machine.
    EXPECT_LT(slowest, std::chrono::seconds(6));
    ASSERT_FALSE(devices_json.empty());
    EXPECT_LT(devices_json.size(), 64u << 10);
    const auto table = nlohmann::json::parse(devices_json);
    for (const auto& device : table["devices"]) {
      EXPECT_EQ(device["state"], "down");
      EXPECT_THAT(device["reason"].get<std::string>(), HasSubstr(c.reason));
      for (const char* kind : {"cpu", "memory", "disk"}) {
        EXPECT_LE(device["minute"][kind].size(), 61u) << kind;  // one a second at most
      }
    }
    // Once idle, what the floods brought in is handed back.
    EXPECT_TRUE(Eventually(std::chrono::seconds(10), [&] { return ResidentMiB(pid) < kGoalMiB; }))
        << ResidentMiB(pid) << " MiB";
  }
}

}  // namespace
}  // namespace ovra::monitor::testing
