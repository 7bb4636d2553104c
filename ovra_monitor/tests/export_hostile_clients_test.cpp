// The exporter's HTTP server against clients that mean harm: floods of slow
// and idle connections from other addresses while a scraper scrapes, heads
// that never end, bodies, oversized headers, pipelined requests and
// passwords. The exporter's time, memory and descriptors stay bounded
// throughout, and every answer carries the headers that keep a browser safe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "export_test_support.h"
#include "testing/process_info.h"

namespace ovra::monitor::testing {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Le;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;
using ovra_testing::OpenDescriptors;
using ovra_testing::ResidentKib;

milliseconds TimeScrape(int port, bool* ok) {
  const auto start = Clock::now();
  const auto answer = HttpGet(port, "/metrics");
  *ok = answer && answer->status == 200 && answer->body.find("ovra_device_up") != std::string::npos;
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The status lines in `received`, one for each answer ("HTTP/1.1 400").
std::vector<std::string> StatusLines(const std::string& received) {
  std::vector<std::string> lines;
  for (size_t at = received.find("HTTP/1.1 "); at != std::string::npos;
       at = received.find("HTTP/1.1 ", at + 1)) {
    // A line's start: a body may end without a line break of its own.
    if (at == 0 || received[at - 1] == '\n') lines.push_back(received.substr(at, 12));
  }
  return lines;
}

// Whether the server closed `fd`: readable with nothing to read.
bool ClosedByPeer(int fd) {
  pollfd closed{fd, POLLIN, 0};
  if (poll(&closed, 1, 0) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

class Connections {
 public:
  ~Connections() {
    for (const int fd : fds_) close(fd);
  }
  // `count` connections spread over `hosts`; returns how many were made.
  size_t Open(const std::vector<std::string>& hosts, size_t count, int port) {
    size_t made = 0;
    for (size_t i = 0; i < count; ++i) {
      const int fd = ConnectFrom(hosts[i % hosts.size()], port);
      if (fd < 0) continue;
      fds_.push_back(fd);
      ++made;
    }
    return made;
  }
  const std::vector<int>& fds() const { return fds_; }

 private:
  std::vector<int> fds_;
};

std::vector<std::string> Hosts(int third_octet, int count) {
  std::vector<std::string> hosts;
  for (int i = 1; i <= count; ++i) {
    hosts.push_back("127.0." + std::to_string(third_octet) + "." + std::to_string(i));
  }
  return hosts;
}

// The test holds over a thousand sockets.
bool RaiseDescriptorLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  files.rlim_cur = files.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 2048;
}

// The floods: in the plain build only, where their figures mean something
// and sanitizers do not slow the machine, with descriptors for them all.
class ExportFloods : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef OVRA_RUN_FLOODS
    GTEST_SKIP() << "floods run in the plain build only";
#endif
    if (!RaiseDescriptorLimit()) GTEST_SKIP() << "needs 2048 descriptors for the floods";
  }
};

// 1000 idle connections from 20 addresses and 50 clients sending their heads
// a byte a second from 5 more: the scraper on its own address still gets
// its answers in time, the exporter holds no more than the per-address caps
// allow, cuts the slow heads at their deadline, and stops on SIGTERM at once.
TEST_F(ExportFloods, FloodsOfSlowAndIdleConnections) {
  TempFolder folder;
  StandInDevice device(folder, "127.0.0.2");
  ExporterProcess exporter(folder, {"--device", device.Label()});
  const int port = exporter.port();
  const pid_t pid = exporter.process().pid();

  // The scrape's own work, before any flood.
  milliseconds quiet{0};
  bool ok = false;
  for (int i = 0; i < 5; ++i) {
    const milliseconds took = TimeScrape(port, &ok);
    ASSERT_TRUE(ok) << exporter.process().Output();
    quiet = i == 0 ? took : std::min(quiet, took);
  }
  const size_t descriptors_before = OpenDescriptors(pid);

  Connections idle;
  Connections slow;
  const auto flood_start = Clock::now();
  idle.Open(Hosts(1, 20), 1000, port);
  slow.Open(Hosts(2, 5), 50, port);
  ASSERT_EQ(slow.fds().size(), 50u);
  const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  std::vector<Clock::time_point> cut(slow.fds().size(), Clock::time_point::max());
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (size_t byte = 0; trickling; ++byte) {
      for (size_t i = 0; i < slow.fds().size(); ++i) {
        if (cut[i] != Clock::time_point::max()) continue;
        const char next = byte < head.size() ? head[byte] : 'x';
        if (ClosedByPeer(slow.fds()[i]) || send(slow.fds()[i], &next, 1, MSG_NOSIGNAL) != 1) {
          cut[i] = Clock::now();
        }
      }
      // A byte a second: the pace of the attack under test.
      for (int tick = 0; tick < 10 && trickling; ++tick) std::this_thread::sleep_for(milliseconds(100));
    }
  });

  // Scrapes through the flood: each within 400 ms of a quiet one. A server
  // held up by the flood would take seconds (the slow heads' deadline); the
  // margin is for a loaded machine, where 100 ms proved too tight.
  milliseconds slowest{0};
  for (int i = 0; i < 10; ++i) {
    const milliseconds took = TimeScrape(port, &ok);
    EXPECT_TRUE(ok);
    EXPECT_LT(took.count(), quiet.count() + 400) << "scrape " << i;
    slowest = std::max(slowest, took);
    // Spread over the flood's first seconds rather than all at its start.
    std::this_thread::sleep_for(milliseconds(300));
  }
  // Per-address caps: 16 from each of the 20 idle addresses, the 50 slow.
  const size_t during = OpenDescriptors(pid);
  EXPECT_LE(during, descriptors_before + 20 * 16 + 50 + 8);
  EXPECT_GE(during, descriptors_before + 50);
  EXPECT_LT(ResidentKib(pid), 64 * 1024);
  std::cout << "scrape alone " << quiet.count() << " ms, in the flood at most " << slowest.count()
            << " ms; descriptors " << descriptors_before << " before, " << during
            << " during; resident " << ResidentKib(pid) << " KiB\n";

  // Request heads are due within 10 s: the slow clients are cut, and the
  // idle ones with them.
  EXPECT_TRUE(Eventually(milliseconds(14000), [&] {
    return std::all_of(cut.begin(), cut.end(),
                       [](Clock::time_point t) { return t != Clock::time_point::max(); });
  }));
  trickling = false;
  trickle.join();
  for (const Clock::time_point t : cut) {
    EXPECT_LT(t - flood_start, std::chrono::milliseconds(12500));
    EXPECT_GT(t - flood_start, std::chrono::milliseconds(9000));
  }
  EXPECT_TRUE(Eventually(milliseconds(3000), [&] {
    return OpenDescriptors(pid) <= descriptors_before + 2;
  })) << OpenDescriptors(pid) << " descriptors, " << descriptors_before << " before";

  // SIGTERM with a flood held stops it within 2 s.
  Connections again;
  again.Open(Hosts(3, 20), 300, port);
  // The exporter has taken them in (at least one from each address).
  EXPECT_TRUE(Eventually(milliseconds(3000), [&] {
    return OpenDescriptors(pid) >= descriptors_before + 20;
  })) << OpenDescriptors(pid) << " descriptors, " << descriptors_before << " before";
  const auto stop = Clock::now();
  exporter.process().Signal(SIGTERM);
  EXPECT_EQ(exporter.process().Wait(milliseconds(5000)), 0);
  EXPECT_LT(Clock::now() - stop, std::chrono::milliseconds(2000));
}

// Requests no handler should see, each answered at once with the connection
// closed where its rest is never read; and pipelined requests in order.
TEST(ExportHostileClients, RequestsRefusedAtOnceAndPipelinedInOrder) {
  TempFolder folder;
  ExporterProcess exporter(folder, {"--device", "127.0.0.2:1"});
  const int port = exporter.port();
  const std::string get = "GET /-/healthy HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  const struct {
    std::string name;
    std::string request;
    std::string status_line;  // empty: closed without an answer
  } cases[] = {
      {"a body announced", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\nab",
       "HTTP/1.1 413"},
      {"an endless chunked body",
       "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef",
       "HTTP/1.1 413"},
      {"POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 405"},
      {"a 16 KiB header", get + "X-Big: " + std::string(15 << 10, 'a') + "\r\n\r\n",
       "HTTP/1.1 200"},
      {"a 32 KiB header", get + "X-Big: " + std::string(32 << 10, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"a 20 MB header without its end", get + "X-Big: " + std::string(20 << 20, 'a'), ""},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const int fd = ConnectFrom("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    SendAll(fd, c.request);
    const std::string answer = ReceiveUntilClosed(fd, milliseconds(5000));
    close(fd);
    if (c.status_line.empty()) {
      EXPECT_THAT(answer, Not(HasSubstr("200 OK"))) << c.name;
    } else {
      EXPECT_THAT(answer, StartsWith(c.status_line)) << c.name;
      EXPECT_THAT(StatusLines(answer), ElementsAre(c.status_line)) << c.name;
    }
    if (c.status_line != "HTTP/1.1 200") {
      EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000)) << c.name << " lingered";
    }
  }
  EXPECT_LT(ResidentKib(exporter.process().pid()), 64 * 1024);

  // Ten pipelined requests, answered in the order sent.
  const int fd = ConnectFrom("127.0.0.1", port);
  std::string pipelined;
  for (int i = 0; i < 10; ++i) {
    pipelined += "GET " + std::string(i % 2 == 0 ? "/-/healthy" : "/nothing") +
                 " HTTP/1.1\r\nHost: x\r\n" + (i == 9 ? "Connection: close\r\n" : "") + "\r\n";
  }
  SendAll(fd, pipelined);
  const std::string answers = ReceiveUntilClosed(fd, milliseconds(5000));
  close(fd);
  const std::vector<std::string> statuses = StatusLines(answers);
  ASSERT_EQ(statuses.size(), 10u) << answers;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(statuses[i], i % 2 == 0 ? "HTTP/1.1 200" : "HTTP/1.1 404") << i;
  }
}

// Heads that a proxy in front could read otherwise than the server does,
// targets that would cost the server its memory, and hosts that are not the
// exporter's (a page rebinding its own name to the exporter's address): each
// refused at once, its connection closed, before any handler runs.
TEST(ExportHostileClients, AmbiguousHeadsAndForeignHostsRefused) {
  TempFolder folder;
  ExporterProcess exporter(folder, {"--device", "127.0.0.2:1", "--web.allowed-hosts",
                                    "127.0.0.1,localhost:1234,[::1]"});
  const auto get = [](const std::string& target, const std::string& headers) {
    return "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
  };
  const auto parameters = [](int count) {
    std::string query = "/-/healthy?";
    for (int i = 0; i < count; ++i) query += (i == 0 ? "a" : "&a") + std::to_string(i) + "=1";
    return query;
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  // libmicrohttpd answers a length it cannot read itself, before any of the
  // exporter's code runs, and writes that answer's head twice.
  constexpr size_t kLibraryHeads = 2;
  const struct {
    std::string name;
    std::string request;
    std::string status_line;
    size_t most_heads = 1;  // status lines in the one answer
  } cases[] = {
      // What follows the first length would be served as a second request.
      {"two lengths",
       "GET /-/healthy HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 30\r\n\r\n" +
           get("/nothing", host),
       "HTTP/1.1 400"},
      {"a negative length", get("/-/healthy", host + "Content-Length: -1\r\n"), "HTTP/1.1 400",
       kLibraryHeads},
      {"a length that is no number", get("/-/healthy", host + "Content-Length: abc\r\n"),
       "HTTP/1.1 400", kLibraryHeads},
      {"a length past 64 bits",
       get("/-/healthy", host + "Content-Length: 99999999999999999999999\r\n"), "HTTP/1.1 413",
       kLibraryHeads},
      {"a NUL in the path", get("/metrics%00.html", host), "HTTP/1.1 400"},
      {"a NUL in a parameter", get("/-/healthy?a=1%00", host), "HTTP/1.1 400"},
      {"64 parameters", get(parameters(64), host), "HTTP/1.1 200"},
      {"65 parameters", get(parameters(65), host), "HTTP/1.1 414"},
      // Once more than the connection's memory holds records of.
      {"1000 parameters", get(parameters(1000), host), "HTTP/1.1 414"},
      {"1000 empty parameters", get("/-/healthy?" + std::string(1000, '&'), host),
       "HTTP/1.1 414"},
      {"an allowed host on any port", get("/-/healthy", "Host: 127.0.0.1:9\r\n"), "HTTP/1.1 200"},
      {"an allowed host and port", get("/-/healthy", "Host: LocalHost:1234\r\n"), "HTTP/1.1 200"},
      {"an IPv6 host", get("/-/healthy", "Host: [::1]:9464\r\n"), "HTTP/1.1 200"},
      {"an allowed host on another port", get("/-/healthy", "Host: localhost:9464\r\n"),
       "HTTP/1.1 421"},
      {"a rebound name", get("/metrics", "Host: attacker.example:9464\r\n"), "HTTP/1.1 421"},
      {"no host", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 421"},
      {"two hosts", get("/metrics", host + "Host: attacker.example\r\n"), "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const int fd = ConnectFrom("127.0.0.1", exporter.port());
    ASSERT_GE(fd, 0);
    SendAll(fd, c.request);
    const std::string answer = ReceiveUntilClosed(fd, milliseconds(5000));
    close(fd);
    EXPECT_THAT(answer, StartsWith(c.status_line)) << c.name;
    // One answer, nothing after the head served as another request.
    EXPECT_THAT(StatusLines(answer), AllOf(SizeIs(Le(c.most_heads)), Each(c.status_line)))
        << c.name;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000)) << c.name << " lingered";
  }
}

// Password guessers get 401 and a challenge; the user gets in. A web
// configuration that cannot be used stops the start with one line.
TEST(ExportHostileClients, PasswordsFromTheWebConfig) {
  TempFolder folder;
  std::ofstream(folder.File("web.yml"))
      << "basic_auth_users:\n"
         "  prometheus: $2b$04$G0Q8uwIW44fwHTRrXZ71hObBovWnfLtuZ979NUMkeoqXSGbKG4WTi\n";
  ExporterProcess exporter(folder, {"--device", "127.0.0.2:1", "--web.config.file",
                                    folder.File("web.yml")});
  const struct {
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {{}, 401},
      {{"Authorization: Basic cHJvbWV0aGV1czpndWVzcw=="}, 401},  // prometheus:guess
      {{"Authorization: Basic bm9ib2R5OnMzY3JldA=="}, 401},      // nobody:s3cret
      {{"Authorization: Basic !!!"}, 401},
      // prometheus:s3cret\0junk, which the password check once read as "s3cret".
      {{"Authorization: Basic cHJvbWV0aGV1czpzM2NyZXQAanVuaw=="}, 401},
      {{"Authorization: Basic cHJvbWV0aGV1czpzM2NyZXQ="}, 200},  // prometheus:s3cret
      {{"Authorization: basic cHJvbWV0aGV1czpzM2NyZXQ="}, 200},
  };
  for (const auto& c : cases) {
    const auto answer = HttpGet(exporter.port(), "/-/healthy", c.headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << (c.headers.empty() ? "none" : c.headers[0]);
    if (c.status == 401) {
      EXPECT_THAT(answer->head, HasSubstr("WWW-Authenticate: Basic"));
    }
  }

  std::ofstream(folder.File("broken.yml")) << "basic_auth_users: [\n";
  // Checking this hash once took longer than anyone waits, the start included.
  std::ofstream(folder.File("costly.yml"))
      << "basic_auth_users:\n"
         "  prometheus: $2b$31$G0Q8uwIW44fwHTRrXZ71hObBovWnfLtuZ979NUMkeoqXSGbKG4WTi\n";
  for (const std::string& file :
       {folder.File("missing.yml"), folder.File("broken.yml"), folder.File("costly.yml")}) {
    TestProcess process({OVRA_MONITOR_PATH, "export", "--device", "127.0.0.2:1",
                         "--listen", "127.0.0.1:0", "--web.config.file", file},
                        folder.File("refused.log"));
    EXPECT_EQ(process.Wait(milliseconds(2000)), 1);
    EXPECT_THAT(process.Output(), HasSubstr("web config"));
    EXPECT_THAT(process.Output(), HasSubstr(file));
  }
}

// Every answer, refusals and errors included, tells a browser to run only
// the exporter's own scripts, guess no type, frame nothing and keep nothing;
// the live page holds no inline script or style, which that policy would
// stop (the browser test shows it still redraws).
TEST(ExportHostileClients, SecurityHeadersOnEveryAnswer) {
  TempFolder folder;
  std::ofstream(folder.File("web.yml"))
      << "basic_auth_users:\n  prometheus: " << kSecretHash << "\n";
  ExporterProcess exporter(folder, {"--device", "127.0.0.2:1", "--web.config.file",
                                    folder.File("web.yml")});
  const std::string user = "Authorization: Basic cHJvbWV0aGV1czpzM2NyZXQ=";  // prometheus:s3cret
  const struct {
    std::string path;
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {"/", {}, 401},
      {"/", {user}, 200},
      {"/api/devices", {user}, 200},
      {"/live.js", {user}, 200},
      {"/live.css", {user}, 200},
      {"/metrics", {user}, 200},
      {"/nowhere", {user}, 404},
  };
  const auto expect_headers = [](const std::string& head) {
    EXPECT_THAT(head, HasSubstr("Content-Security-Policy: default-src 'self'\r\n"));
    EXPECT_THAT(head, HasSubstr("X-Content-Type-Options: nosniff\r\n"));
    EXPECT_THAT(head, HasSubstr("X-Frame-Options: DENY\r\n"));
    EXPECT_THAT(head, HasSubstr("Cache-Control: no-store\r\n"));
  };
  for (const auto& c : cases) {
    const auto answer = HttpGet(exporter.port(), c.path, c.headers);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    SCOPED_TRACE(c.path);
    expect_headers(answer->head);
    if (c.path == "/" && c.status == 200) {
      EXPECT_THAT(answer->body, HasSubstr("<script src=\"/live.js\"></script>"));
      EXPECT_THAT(answer->body, Not(HasSubstr("<style")));
    }
  }
  // Refused by the server before any handler runs.
  const int fd = ConnectFrom("127.0.0.1", exporter.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  const std::string refused = ReceiveUntilClosed(fd, milliseconds(5000));
  close(fd);
  EXPECT_THAT(refused, StartsWith("HTTP/1.1 405"));
  expect_headers(refused);
}

// The kept devices' /metrics against the floods that once starved it: each
// row a flood of 100 clients, from addresses enough for the per-address
// cap, and /metrics, asked with the right password, answering within its
// own time-out (3 s) throughout. Probes have threads of their own and wrong
// passwords theirs; a probe of the exporter itself is refused at once.
TEST_F(ExportFloods, MetricsKeepsItsDeadlineUnderFloods) {
  TempFolder folder;
  StandInDevice device(folder, "127.0.0.2");
  const SilentDevice silent("127.0.0.50");
  std::ofstream(folder.File("web.yml")) << "basic_auth_users:\n  prometheus: " << kCost10Hash
                                        << "\n";
  const struct {
    const char* name;
    size_t probes;
    size_t wrong_logins;
  } cases[] = {
      {"100 probes of a silent device", 100, 0},
      {"100 failed logins", 0, 100},
      {"both", 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExporterProcess exporter(folder, {"--device", device.Label(), "--timeout", "3000",
                                      "--web.config.file", folder.File("web.yml")});
    const int port = exporter.port();
    const auto scrape = [&](milliseconds* took) {
      const auto start = Clock::now();
      const auto answer = HttpGet(port, "/metrics", {kRightPassword});
      *took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
      return answer && answer->status == 200 &&
             answer->body.find("ovra_device_up{device=\"" + device.Label() + "\"} 1") !=
                 std::string::npos;
    };
    // The scraper's password passes once before the flood, as a scraper's
    // does long before anyone floods.
    milliseconds quiet{0};
    ASSERT_TRUE(scrape(&quiet)) << exporter.process().Output();

    const auto self = HttpGet(port, "/probe?target=127.0.0.1:" + std::to_string(port),
                              {kRightPassword});
    ASSERT_TRUE(self);
    EXPECT_EQ(self->status, 403);
    EXPECT_THAT(self->body, HasSubstr("own address"));

    RequestFlood probes(Hosts(10, 13), c.probes, port,
                        RawGet("/probe?target=" + silent.Label(), kRightPassword));
    RequestFlood logins(Hosts(11, 13), c.wrong_logins, port, RawGet("/metrics", kWrongPassword));
    ASSERT_TRUE(Eventually(milliseconds(10000), [&] {
      return probes.sent() >= c.probes && logins.sent() >= c.wrong_logins;
    }));
    milliseconds slowest{0};
    for (int i = 0; i < 5; ++i) {
      milliseconds took{0};
      EXPECT_TRUE(scrape(&took)) << "scrape " << i;
      EXPECT_LT(took.count(), 3000) << "scrape " << i;
      slowest = std::max(slowest, took);
      std::this_thread::sleep_for(milliseconds(200));
    }
    std::cout << c.name << ": a scrape " << quiet.count() << " ms alone, at most "
              << slowest.count() << " ms in the flood; resident "
              << ResidentKib(exporter.process().pid()) << " KiB\n";
  }
}

// SIGTERM under each flood: the requests waiting for a worker are answered
// 503, the queries in flight (10 s time-outs) abandoned, and the process
// ends well within 2 s of the signal (1.5 s of grace, and a margin for a
// loaded machine).
TEST_F(ExportFloods, StopsAtOnceUnderFloods) {
  TempFolder folder;
  const SilentDevice silent("127.0.0.50");
  std::ofstream(folder.File("web.yml")) << "basic_auth_users:\n  prometheus: " << kCost10Hash
                                        << "\n";
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"probes of a silent device", RawGet("/probe?target=" + silent.Label(), kRightPassword)},
      {"the live page's data, its device silent", RawGet("/api/devices", kRightPassword)},
      {"/metrics, its device silent", RawGet("/metrics", kRightPassword)},
      {"failed logins", RawGet("/metrics", kWrongPassword)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExporterProcess exporter(folder, {"--device", silent.Label(), "--timeout", "10000",
                                      "--web.config.file", folder.File("web.yml")});
    // The password passes once, so that the flood's requests reach their
    // lanes.
    ASSERT_TRUE(HttpGet(exporter.port(), "/-/healthy", {kRightPassword}));
    RequestFlood flood(Hosts(10, 13), 100, exporter.port(), c.request);
    ASSERT_TRUE(Eventually(milliseconds(10000), [&] { return flood.sent() >= 100; }));
    const auto stop = Clock::now();
    exporter.process().Signal(SIGTERM);
    EXPECT_EQ(exporter.process().Wait(milliseconds(10000)), 0);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - stop);
    EXPECT_LT(took.count(), 2500);
    std::cout << c.name << ": stopped " << took.count() << " ms after SIGTERM\n";
  }
}

// Past the connection limit (half the descriptor limit: 32 of 64 here), a
// connection is closed as soon as it is accepted, rather than left in the
// kernel's backlog until a held one goes; those held stay served.
TEST(ExportHostileClients, ConnectionsPastTheLimitAreClosedAtOnce) {
  TempFolder folder;
  // The exporter raises its own soft limit to the hard one: both are set.
  TestProcess exporter({"/usr/bin/prlimit", "--nofile=64:64", OVRA_MONITOR_PATH, "export",
                        "--listen", "127.0.0.1:0", "--device", "127.0.0.2:1"},
                       folder.File("exporter.log"));
  const auto listening = exporter.WaitForOutput(
      std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"), milliseconds(10000));
  ASSERT_TRUE(listening) << exporter.Output();
  const int port = std::stoi(*listening);
  const pid_t pid = exporter.pid();
  const size_t before = OpenDescriptors(pid);

  Connections held;
  ASSERT_EQ(held.Open(Hosts(20, 4), 32, port), 32u);  // 8 an address, under its cap
  ASSERT_TRUE(Eventually(milliseconds(5000), [&] { return OpenDescriptors(pid) >= before + 32; }));
  Connections past;
  ASSERT_EQ(past.Open(Hosts(21, 4), 4, port), 4u);
  for (const int fd : past.fds()) {
    EXPECT_TRUE(Eventually(milliseconds(3000), [&] { return ClosedByPeer(fd); }));
  }
  for (const int fd : held.fds()) EXPECT_FALSE(ClosedByPeer(fd));
  ASSERT_TRUE(SendAll(held.fds()[0], RawGet("/-/healthy", "X-Held: yes")));
  EXPECT_THAT(ReceiveUntilClosed(held.fds()[0], milliseconds(5000)), StartsWith("HTTP/1.1 200"));
}

}  // namespace
}  // namespace ovra::monitor::testing
