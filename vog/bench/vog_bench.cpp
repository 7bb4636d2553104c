// Compares the caller's cost and the output rate of vog with spdlog's
// asynchronous logger. Both write the same record, with an int and a short
// string, to /dev/null; each output counts the lines it passes on, so the run
// also checks that every record was written. Prints one table.
//
//   paced:      bursts of kBurst calls, a pause of kPause after each burst;
//               the pause spins on the clock, so that what is measured is the
//               logger and not the caller's own wake-up from a sleep (on a VM
//               that costs microseconds of cold caches and TLB for both)
//   saturated:  one thread calling as fast as it can
//   records/s:  from the first call until the last record has been written
// Each logger first runs the two-producer case once untimed, so that both
// start with their memory in place (spdlog allocates its ring up front; vog's
// queue keeps the blocks it has grown to).
#define _GNU_SOURCE 1
#include <fcntl.h>
#include <spdlog/async.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logger/vog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 100;
constexpr int kBursts = 2000;
constexpr auto kPause = std::chrono::microseconds(500);
constexpr int kSaturatedCalls = 400'000;
constexpr int kThroughputCalls = 1'000'000;  // per producer

const std::string kTag = "ovra.service.wyx.SyncSend [libwyx_sync_send] Error";
const std::string kFile = "ovra_service/src/wyx/wyx_client.cpp";
constexpr int kLine = 214;
constexpr const char* kErrorText = "Unknown error";

// Time stamp counter, converted to nanoseconds with a rate measured at start.
double g_ns_per_tick = 1.0;

void CalibrateTicks() {
  const auto start = Clock::now();
  const uint64_t first = __rdtsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t last = __rdtsc();
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  g_ns_per_tick = ns / static_cast<double>(last - first);
}

// Lines that reached the output of either logger.
std::atomic<uint64_t> g_vog_lines{0};
std::atomic<uint64_t> g_spdlog_lines{0};

// vog writes to the C stream stdout: make it a stream that counts newlines
// and passes everything on to /dev/null.
int g_null_fd = -1;

ssize_t CountingWrite(void*, const char* data, size_t size) {
  g_vog_lines.fetch_add(static_cast<uint64_t>(std::count(data, data + size, '\n')), std::memory_order_relaxed);
  return write(g_null_fd, data, size);
}

void RouteStdoutToCountedNull() {
  g_null_fd = open("/dev/null", O_WRONLY);
  cookie_io_functions_t functions{};
  functions.write = CountingWrite;
  stdout = fopencookie(nullptr, "w", functions);
  setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

// spdlog's file sink on /dev/null (as its basic file sink does it), counting
// what it writes.
class CountingNullSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CountingNullSink() { file_.open("/dev/null"); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_.write(formatted);
    g_spdlog_lines.fetch_add(1, std::memory_order_relaxed);
  }
  void flush_() override { file_.flush(); }

 private:
  spdlog::details::file_helper file_;
};

// One logger under test: how to log one record and how to wait until every
// record logged so far has been written.
struct Subject {
  std::function<void(int)> log;
  std::function<void()> settle;
};

Subject VogSubject() {
  return {[](int code) {
            vog::Vogger::Log(vog::ERROR, kTag, kFile, kLine, "Please check, Error code is [%d],ErrMsg is [%s]",
                             code, kErrorText);
          },
          [] { vog::Vogger::Flush(); }};
}

std::shared_ptr<spdlog::async_logger> g_spdlog;

void StartSpdlog() {
  spdlog::init_thread_pool(8192, 1);
  g_spdlog = std::make_shared<spdlog::async_logger>("bench", std::make_shared<CountingNullSink>(),
                                                    spdlog::thread_pool());
  g_spdlog->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %g:%# %n: %v");
}

// Ends the logger and its thread pool, which writes everything still queued.
void StopSpdlog() {
  g_spdlog.reset();
  spdlog::shutdown();
}

Subject SpdlogSubject() {
  return {[](int code) {
            g_spdlog->log(spdlog::source_loc{kFile.c_str(), kLine, ""}, spdlog::level::err,
                          "Please check, Error code is [{}],ErrMsg is [{}]", code, kErrorText);
          },
          [] {
            // Waits for the pool's queue to empty and its thread to be done.
            StopSpdlog();
            StartSpdlog();
          }};
}

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
  double p999 = 0;
};

Percentiles Summarise(std::vector<uint64_t>& ticks) {
  std::sort(ticks.begin(), ticks.end());
  const auto at = [&](double q) {
    return static_cast<double>(ticks[static_cast<size_t>(q * static_cast<double>(ticks.size() - 1))]) * g_ns_per_tick;
  };
  return {at(0.50), at(0.99), at(0.999)};
}

Percentiles Paced(const Subject& subject) {
  std::vector<uint64_t> ticks;
  ticks.reserve(kBurst * kBursts);
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int i = 0; i < kBurst; ++i) {
      const uint64_t start = __rdtsc();
      subject.log(i);
      ticks.push_back(__rdtsc() - start);
    }
    const auto resume = Clock::now() + kPause;
    while (Clock::now() < resume) {
    }
  }
  subject.settle();
  return Summarise(ticks);
}

Percentiles Saturated(const Subject& subject) {
  std::vector<uint64_t> ticks;
  ticks.reserve(kSaturatedCalls);
  for (int i = 0; i < kSaturatedCalls; ++i) {
    const uint64_t start = __rdtsc();
    subject.log(i);
    ticks.push_back(__rdtsc() - start);
  }
  subject.settle();
  return Summarise(ticks);
}

// Records per second written with `producers` threads logging at once.
double Throughput(const Subject& subject, int producers, bool settle_per_thread) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kThroughputCalls; ++i) subject.log(i);
      if (settle_per_thread) subject.settle();
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (!settle_per_thread) subject.settle();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return producers * kThroughputCalls / seconds;
}

// The caller's floor: only the bounded printf of the message.
Percentiles PrintfFloor() {
  std::vector<uint64_t> ticks;
  ticks.reserve(kSaturatedCalls);
  char buffer[1024];
  for (int i = 0; i < kSaturatedCalls; ++i) {
    const uint64_t start = __rdtsc();
    std::snprintf(buffer, sizeof(buffer), "Please check, Error code is [%d],ErrMsg is [%s]", i, kErrorText);
    ticks.push_back(__rdtsc() - start);
  }
  asm volatile("" : : "r"(buffer) : "memory");
  return Summarise(ticks);
}

// Every measure is taken kRounds times, the two loggers taking turns, and the
// table shows the median of each: the machine's other load then weighs on both
// alike.
constexpr int kRounds = 3;

struct Runs {
  std::vector<Percentiles> paced;
  std::vector<Percentiles> saturated;
  std::vector<double> one_producer;
  std::vector<double> two_producers;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Percentiles Median(const std::vector<Percentiles>& runs) {
  std::vector<double> p50;
  std::vector<double> p99;
  std::vector<double> p999;
  for (const Percentiles& run : runs) {
    p50.push_back(run.p50);
    p99.push_back(run.p99);
    p999.push_back(run.p999);
  }
  return {Median(p50), Median(p99), Median(p999)};
}

}  // namespace

int main() {
  // The table goes to the real standard output; the loggers' output does not.
  FILE* table = fdopen(dup(1), "w");
  RouteStdoutToCountedNull();
  CalibrateTicks();
  const uint64_t expected_lines =
      2ull * kThroughputCalls + kRounds * (uint64_t{kBurst} * kBursts + kSaturatedCalls + 3ull * kThroughputCalls);

  const Subject vog_subject = VogSubject();
  vog::Vogger::DisableSyslog();  // the comparison is about the console path
  vog::Vogger::Flush();
  g_vog_lines = 0;
  StartSpdlog();
  const Subject spdlog_subject = SpdlogSubject();
  Throughput(vog_subject, 2, true);
  Throughput(spdlog_subject, 2, false);

  Runs vog_runs;
  Runs spdlog_runs;
  for (int round = 0; round < kRounds; ++round) {
    vog_runs.paced.push_back(Paced(vog_subject));
    spdlog_runs.paced.push_back(Paced(spdlog_subject));
    vog_runs.saturated.push_back(Saturated(vog_subject));
    spdlog_runs.saturated.push_back(Saturated(spdlog_subject));
    vog_runs.one_producer.push_back(Throughput(vog_subject, 1, true));
    spdlog_runs.one_producer.push_back(Throughput(spdlog_subject, 1, false));
    vog_runs.two_producers.push_back(Throughput(vog_subject, 2, true));
    spdlog_runs.two_producers.push_back(Throughput(spdlog_subject, 2, false));
  }
  StopSpdlog();

  const Percentiles floor = PrintfFloor();
  const auto row3 = [&](const char* name, const Percentiles& v, const Percentiles& s) {
    std::fprintf(table, "| %-28s | %6.0f / %6.0f / %6.0f | %6.0f / %6.0f / %6.0f |\n", name, v.p50, v.p99, v.p999,
                 s.p50, s.p99, s.p999);
  };
  const auto row1 = [&](const char* name, double v, double s) {
    std::fprintf(table, "| %-28s | %24.2f | %24.2f |\n", name, v / 1e6, s / 1e6);
  };
  std::fprintf(table, "| %-28s | %24s | %24s |\n", "measure", "vog", "spdlog async");
  std::fprintf(table, "|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(26, '-').c_str(),
               std::string(26, '-').c_str());
  row3("paced p50/p99/p99.9 ns", Median(vog_runs.paced), Median(spdlog_runs.paced));
  row3("saturated p50/p99/p99.9 ns", Median(vog_runs.saturated), Median(spdlog_runs.saturated));
  row1("1 producer, M records/s", Median(vog_runs.one_producer), Median(spdlog_runs.one_producer));
  row1("2 producers, M records/s", Median(vog_runs.two_producers), Median(spdlog_runs.two_producers));
  std::fprintf(table, "| %-28s | %24s | %24s |\n", "every record written",
               g_vog_lines.load() == expected_lines ? "yes" : "NO",
               g_spdlog_lines.load() == expected_lines ? "yes" : "NO");
  std::fprintf(table, "\nprintf floor (snprintf of the message alone): p50 %.0f ns, p99 %.0f ns, p99.9 %.0f ns\n",
               floor.p50, floor.p99, floor.p999);
  std::fprintf(table, "lines written: vog %llu, spdlog %llu, expected %llu each\n",
               static_cast<unsigned long long>(g_vog_lines.load()),
               static_cast<unsigned long long>(g_spdlog_lines.load()),
               static_cast<unsigned long long>(expected_lines));
  std::fclose(table);
  return 0;
}
