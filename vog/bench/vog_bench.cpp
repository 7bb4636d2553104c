// Compares the caller's cost, the output rate and the memory of vog with
// spdlog's asynchronous logger. Both write the same record, with an int and a
// short string, into a pipe whose reader counts the lines, so the run also
// checks that every record was written. Prints one table.
//
//   paced:      bursts of kBurst calls, a pause of kPause after each burst,
//               from one and from two threads; the pause spins on the clock,
//               so that what is measured is the logger and not the caller's
//               own wake-up from a sleep (on a VM that costs microseconds of
//               cold caches and TLB for both); the first call of each burst
//               is also shown on its own, as it finds the logger's thread
//               idle
//   saturated:  one thread calling as fast as it can
//   records/s:  from the first call until the last record has been written
//   peak RSS:   the largest resident set of the process that ran the logger
//               (vog without its queue bound, so that it too writes every
//               record)
//   RSS after:  its resident set 50 ms after the last flood was written
//   flood:      two producers as in records/s, for vog under each overflow
//               policy, each run in a process of its own after one untimed
//               flood: the rate beside the process's peak resident set
// Each round runs each logger in a child process of its own, the loggers
// taking turns, and the table shows the medians over the rounds: the
// machine's other load then weighs on both alike. Each child first runs the
// two-producer case once untimed, so that both start with their memory in
// place (spdlog allocates its ring up front; vog's queue keeps the blocks it
// has grown to). spdlog is stopped to wait for its output and started again
// outside the timed region.
#include <fcntl.h>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kRounds = 3;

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

// The newlines in [begin, end). The C library's memchr steps over a line
// several times faster than std::count, which the compiler widens into
// 64-bit lanes: the reader shares the machine with the logger under test, so
// its own cost is kept small.
uint64_t CountLines(const char* begin, const char* end) {
  uint64_t lines = 0;
  const char* next = begin;
  while ((next = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)))) != nullptr) {
    ++lines;
    ++next;
  }
  return lines;
}

// A pipe whose reader thread counts the lines that pass through it.
class CountingPipe {
 public:
  CountingPipe() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    fcntl(write_fd_, F_SETPIPE_SZ, 1 << 20);
    reader_ = std::thread([this] {
      std::vector<char> buffer(1 << 20);
      for (ssize_t size; (size = read(read_fd_, buffer.data(), buffer.size())) > 0;) {
        lines_ += CountLines(buffer.data(), buffer.data() + size);
      }
    });
  }
  CountingPipe(const CountingPipe&) = delete;
  CountingPipe& operator=(const CountingPipe&) = delete;
  ~CountingPipe() {
    if (reader_.joinable()) Close();
  }

  int write_fd() const { return write_fd_; }

  // Closes the writing end and returns the lines read once the reader is done.
  uint64_t Close() {
    close(write_fd_);
    reader_.join();
    close(read_fd_);
    return lines_;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  uint64_t lines_ = 0;  // the reader's alone until it is joined
  std::thread reader_;
};

// spdlog's sink: each formatted line written into the pipe, as its file sinks
// do it, through a buffered C stream.
class PipeSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit PipeSink(int fd) : file_(fdopen(dup(fd), "w")) {}
  ~PipeSink() override { std::fclose(file_); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::fwrite(formatted.data(), 1, formatted.size(), file_);
  }
  void flush_() override { std::fflush(file_); }

 private:
  FILE* file_;
};

// One logger under test: how to log one record; what a producer thread does
// when it is done, and then the main thread, so that every record logged so
// far has been written (timed); how to get ready for the next measure
// afterwards (not timed); how to end.
struct Subject {
  std::function<void(int)> log;
  std::function<void()> thread_done;
  std::function<void()> settle;
  std::function<void()> reset;
  std::function<void()> finish;
};

Subject VogSubject(int fd) {
  vog::Vogger::SetConsoleFd(fd);
  vog::Vogger::DisableSyslog();  // the comparison is about the console path
  // Every record is to be written, as spdlog (which blocks the caller when
  // its ring is full) writes every record: the queue's bound is lifted, and
  // the peak memory shows what holding the backlog costs.
  vog::Vogger::SetQueueLimit(0);
  vog::Vogger::Flush();
  return {[](int code) {
            vog::Vogger::Log(vog::ERROR, kTag, kFile, kLine, "Please check, Error code is [%d],ErrMsg is [%s]",
                             code, kErrorText);
          },
          // A Flush waits for the calling thread's records.
          [] { vog::Vogger::Flush(); }, [] { vog::Vogger::Flush(); }, [] {},
          [] { vog::Vogger::SetConsoleFd(-1); }};
}

std::shared_ptr<spdlog::async_logger> g_spdlog;

void StartSpdlog(int fd) {
  spdlog::init_thread_pool(8192, 1);
  g_spdlog = std::make_shared<spdlog::async_logger>("bench", std::make_shared<PipeSink>(fd), spdlog::thread_pool());
  g_spdlog->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %g:%# %n: %v");
}

// Ends the logger and its thread pool, which writes everything still queued.
void StopSpdlog() {
  g_spdlog.reset();
  spdlog::shutdown();
}

Subject SpdlogSubject(int fd) {
  StartSpdlog(fd);
  return {[](int code) {
            g_spdlog->log(spdlog::source_loc{kFile.c_str(), kLine, ""}, spdlog::level::err,
                          "Please check, Error code is [{}],ErrMsg is [{}]", code, kErrorText);
          },
          [] {}, StopSpdlog, [fd] { StartSpdlog(fd); }, [] {}};
}

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
  double p999 = 0;
};

// What paced calls measured: every call, and the first call of each burst.
struct PacedResult {
  Percentiles all;
  Percentiles first;
};

Percentiles Summarise(std::vector<uint64_t>& ticks) {
  std::sort(ticks.begin(), ticks.end());
  const auto at = [&](double q) {
    return static_cast<double>(ticks[static_cast<size_t>(q * static_cast<double>(ticks.size() - 1))]) * g_ns_per_tick;
  };
  return {at(0.50), at(0.99), at(0.999)};
}

// Paced calls from `producers` threads at once; the percentiles of all calls
// and of the first call of each burst.
PacedResult Paced(const Subject& subject, int producers) {
  std::vector<std::vector<uint64_t>> ticks(static_cast<size_t>(producers));
  std::vector<std::thread> threads;
  for (std::vector<uint64_t>& mine : ticks) {
    threads.emplace_back([&subject, &mine] {
      // Written before the calls, so that no call follows a page fault of
      // the measure's own memory (a kernel entry disturbs the caches that
      // the next call finds).
      mine.assign(kBurst * kBursts, 0);
      for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kBurst; ++i) {
          const uint64_t start = __rdtsc();
          subject.log(i);
          mine[static_cast<size_t>(burst * kBurst + i)] = __rdtsc() - start;
        }
        const auto resume = Clock::now() + kPause;
        while (Clock::now() < resume) {
        }
      }
      subject.thread_done();
    });
  }
  for (std::thread& thread : threads) thread.join();
  subject.settle();
  subject.reset();
  std::vector<uint64_t> all;
  std::vector<uint64_t> first;
  for (const std::vector<uint64_t>& mine : ticks) {
    all.insert(all.end(), mine.begin(), mine.end());
    for (size_t i = 0; i < mine.size(); i += kBurst) first.push_back(mine[i]);
  }
  return {Summarise(all), Summarise(first)};
}

Percentiles Saturated(const Subject& subject) {
  std::vector<uint64_t> ticks(kSaturatedCalls);  // written before: see Paced
  for (int i = 0; i < kSaturatedCalls; ++i) {
    const uint64_t start = __rdtsc();
    subject.log(i);
    ticks[static_cast<size_t>(i)] = __rdtsc() - start;
  }
  subject.settle();
  subject.reset();
  return Summarise(ticks);
}

// Records per second written with `producers` threads logging at once.
double Throughput(const Subject& subject, int producers) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kThroughputCalls; ++i) subject.log(i);
      subject.thread_done();
    });
  }
  for (std::thread& thread : threads) thread.join();
  subject.settle();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  subject.reset();
  return producers * kThroughputCalls / seconds;
}

// The caller's floor: only the bounded printf of the message.
Percentiles PrintfFloor() {
  std::vector<uint64_t> ticks(kSaturatedCalls);  // written before: see Paced
  char buffer[1024];
  for (int i = 0; i < kSaturatedCalls; ++i) {
    const uint64_t start = __rdtsc();
    std::snprintf(buffer, sizeof(buffer), "Please check, Error code is [%d],ErrMsg is [%s]", i, kErrorText);
    ticks[static_cast<size_t>(i)] = __rdtsc() - start;
  }
  asm volatile("" : : "r"(buffer) : "memory");
  return Summarise(ticks);
}

// What one round of one logger measured.
struct Round {
  Percentiles paced_one;
  Percentiles paced_two;
  Percentiles first_one;
  Percentiles first_two;
  Percentiles saturated;
  double one_producer = 0;
  double two_producers = 0;
  bool every_record_written = false;
  double rss_after_mib = 0;
  double peak_rss_mib = 0;  // filled in by the parent
};

// The resident set of this process now, from /proc.
double ResidentMib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return static_cast<double>(kib) / 1024.0;
}

constexpr uint64_t kExpectedLines =
    2ull * kThroughputCalls + 3ull * kBurst * kBursts + kSaturatedCalls + 3ull * kThroughputCalls;

// One round of one logger, in this process.
Round RunRound(bool use_vog) {
  CountingPipe out;
  const Subject subject = use_vog ? VogSubject(out.write_fd()) : SpdlogSubject(out.write_fd());
  Throughput(subject, 2);
  Round round;
  const PacedResult one = Paced(subject, 1);
  const PacedResult two = Paced(subject, 2);
  round.paced_one = one.all;
  round.first_one = one.first;
  round.paced_two = two.all;
  round.first_two = two.first;
  round.saturated = Saturated(subject);
  round.one_producer = Throughput(subject, 1);
  round.two_producers = Throughput(subject, 2);
  subject.settle();
  // Time for a logger to give memory back once it rests.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  round.rss_after_mib = ResidentMib();
  subject.finish();
  round.every_record_written = out.Close() == kExpectedLines;
  return round;
}

// Two floods from two producers through vog under `overflow`, the first
// untimed; the second's rate.
Round RunFlood(vog::OverflowPolicy overflow) {
  CountingPipe out;
  const Subject subject = VogSubject(out.write_fd());
  vog::Vogger::SetOverflowPolicy(overflow);
  Throughput(subject, 2);
  Round round;
  round.two_producers = Throughput(subject, 2);
  subject.finish();
  round.every_record_written = out.Close() == 4ull * kThroughputCalls;
  return round;
}

// Runs `run` in a child process, which hands back its Round; the child's
// peak memory is the logger's alone.
Round RunInChild(const char* name, const std::function<Round()>& run) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Round round = run();
    if (write(fds[1], &round, sizeof(round)) != static_cast<ssize_t>(sizeof(round))) _exit(1);
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  Round round;
  const bool complete = read(fds[0], &round, sizeof(round)) == static_cast<ssize_t>(sizeof(round));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s round failed\n", name);
    std::exit(1);
  }
  round.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return round;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians over the rounds of the measure that `get` picks.
Percentiles MedianOf(const std::vector<Round>& rounds, Percentiles Round::*get) {
  std::vector<double> p50;
  std::vector<double> p99;
  std::vector<double> p999;
  for (const Round& round : rounds) {
    p50.push_back((round.*get).p50);
    p99.push_back((round.*get).p99);
    p999.push_back((round.*get).p999);
  }
  return {Median(p50), Median(p99), Median(p999)};
}

double MedianOf(const std::vector<Round>& rounds, double Round::*get) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(round.*get);
  return Median(values);
}

}  // namespace

int main() {
  // Every record is written (see VogSubject), also by an engine that reads
  // its bound only from the environment.
  setenv("VOG_QUEUE_LIMIT", "0", 1);
  CalibrateTicks();
  std::vector<Round> vog_rounds;
  std::vector<Round> spdlog_rounds;
  std::vector<Round> hold_floods;
  std::vector<Round> grow_floods;
  for (int round = 0; round < kRounds; ++round) {
    vog_rounds.push_back(RunInChild("vog", [] { return RunRound(true); }));
    spdlog_rounds.push_back(RunInChild("spdlog", [] { return RunRound(false); }));
    hold_floods.push_back(RunInChild("hold flood", [] { return RunFlood(vog::OverflowPolicy::kHoldFlooder); }));
    grow_floods.push_back(RunInChild("grow flood", [] { return RunFlood(vog::OverflowPolicy::kNeverWait); }));
  }
  const Percentiles floor = PrintfFloor();

  const auto row3 = [&](const char* name, Percentiles Round::*get) {
    const Percentiles v = MedianOf(vog_rounds, get);
    const Percentiles s = MedianOf(spdlog_rounds, get);
    std::printf("| %-30s | %6.0f / %6.0f / %6.0f | %6.0f / %6.0f / %6.0f |\n", name, v.p50, v.p99, v.p999, s.p50,
                s.p99, s.p999);
  };
  const auto row1 = [&](const char* name, double Round::*get, double scale) {
    std::printf("| %-30s | %24.2f | %24.2f |\n", name, MedianOf(vog_rounds, get) / scale,
                MedianOf(spdlog_rounds, get) / scale);
  };
  const auto all_written = [](const std::vector<Round>& rounds) {
    return std::all_of(rounds.begin(), rounds.end(), [](const Round& r) { return r.every_record_written; });
  };
  std::printf("| %-30s | %24s | %24s |\n", "measure", "vog", "spdlog async");
  std::printf("|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(26, '-').c_str(),
              std::string(26, '-').c_str());
  row3("paced, 1 thread p50/p99/p99.9 ns", &Round::paced_one);
  row3("paced, 2 threads p50/p99/p99.9", &Round::paced_two);
  row3("1st of burst, 1 thread", &Round::first_one);
  row3("1st of burst, 2 threads", &Round::first_two);
  row3("saturated p50/p99/p99.9 ns", &Round::saturated);
  row1("1 producer, M records/s", &Round::one_producer, 1e6);
  row1("2 producers, M records/s", &Round::two_producers, 1e6);
  row1("peak RSS, MiB", &Round::peak_rss_mib, 1);
  row1("RSS after the flood, MiB", &Round::rss_after_mib, 1);
  const auto flood_row = [&](const char* name, const std::vector<Round>& floods) {
    char cell[64];
    std::snprintf(cell, sizeof(cell), "%.2f M/s, %.1f MiB%s", MedianOf(floods, &Round::two_producers) / 1e6,
                  MedianOf(floods, &Round::peak_rss_mib), all_written(floods) ? "" : " LOST");
    std::printf("| %-30s | %24s | %24s |\n", name, cell, "-");
  };
  flood_row("flood 2 prod., hold: rate, RSS", hold_floods);
  flood_row("flood 2 prod., grow: rate, RSS", grow_floods);
  std::printf("| %-30s | %24s | %24s |\n", "every record written", all_written(vog_rounds) ? "yes" : "NO",
              all_written(spdlog_rounds) ? "yes" : "NO");
  std::printf("\nprintf floor (snprintf of the message alone): p50 %.0f ns, p99 %.0f ns, p99.9 %.0f ns\n", floor.p50,
              floor.p99, floor.p999);
  std::printf("medians of %d rounds; each round of each logger ran in a process of its own\n", kRounds);
  return 0;
}
