#include "export_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/free_port_pair.h"
#include "testing/process_info.h"

namespace ovra::monitor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Devices take turns with identifiers 02:00:00:00:xx:yy, so no two devices
// of one test share one (the library finds a device by its identifier).
std::string NextDeviceId() {
  static int next = 0;
  const int n = next++;
  char id[32];
  // The process id's low byte goes in the third place and the counter in the last two, so n = 258
  // ends in 01:02. After 65536 identifiers the counter part starts over.
  std::snprintf(id, sizeof(id), "02:00:%02x:00:%02x:%02x", getpid() & 0xff, (n >> 8) & 0xff,
                n & 0xff);
  return id;
}

// Keeps log names apart when a device is started again on the same host and port.
int NextLogNumber() {
  static int next = 0;
  return next++;
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = std::filesystem::temp_directory_path() / "ovra-export-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the string must be writable and holds
  // the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code, a failed removal doesn't throw, which would end the program from inside a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TestProcess::TestProcess(const std::vector<std::string>& argv, const std::string& output_path,
                         const std::vector<std::string>& environment)
    : output_path_(output_path), child_(argv, environment, output_path) {}

// The timeout is turned into a fixed deadline for the child. The usage is copied out whether or
// not an exit status came back, so check the status first.
std::optional<int> TestProcess::Wait(milliseconds timeout, rusage* usage) {
  const std::optional<int> status = child_.Wait(Clock::now() + timeout);
  if (usage != nullptr) *usage = child_.usage();
  return status;
}

// Reads the whole log from the start on each call, so it also works while the child is still
// writing. A log that can't be opened gives an empty string.
std::string TestProcess::Output() const {
  std::ifstream in(output_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the first capture group if the pattern has one, otherwise the whole match: "serving"
// gives back "serving", while a pattern ending in ([0-9]+) gives just the digits.
std::optional<std::string> TestProcess::WaitForOutput(const std::regex& pattern,
                                                      milliseconds timeout) const {
  std::optional<std::string> found;
  // Nothing found is the answer.
  static_cast<void>(Eventually(timeout, [&] {
    std::smatch match;
    // The match points into this string, so it needs a name that outlives the search, and the
    // result is copied out before the lambda returns.
    const std::string output = Output();
    if (!std::regex_search(output, match, pattern)) return false;
    found = match.size() > 1 ? match[1].str() : match[0].str();
    return true;
  }));
  return found;
}

StandInDevice::StandInDevice(const TempFolder& folder, const std::string& host)
    : StandInDevice(folder, host, ovra_testing::FreePortPair(), NextDeviceId()) {}

// The same device started again: host, port and identifier are carried over, and only the log file
// is new.
StandInDevice::StandInDevice(const TempFolder& folder, const StandInDevice& before)
    : StandInDevice(folder, before.host_, before.port_, before.id_) {}

// A second device that shares the other's identifier but has its own port and name.
StandInDevice::StandInDevice(const TempFolder& folder, const std::string& host,
                             const StandInDevice& other, const std::string& name)
    : StandInDevice(folder, host, ovra_testing::FreePortPair(), other.id_, {"--name", name}) {}

namespace {

std::vector<std::string> DeviceArguments(const std::string& host, const std::string& id,
                                         std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--bind", host, "--id", id};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

}  // namespace

// The other constructors end up here. The host and identifier parameters are moved from first, so
// the process arguments must be built from the members, and those must be declared before
// process_.
StandInDevice::StandInDevice(const TempFolder& folder, std::string host, uint16_t port,
                             std::string id, std::vector<std::string> more_arguments)
    : host_(std::move(host)),
      port_(port),
      id_(std::move(id)),
      process_({.program = MONITOR_DEVICE_PATH,
                .port = port_,
                .args = DeviceArguments(host_, id_, std::move(more_arguments)),
                .output_path = folder.File("device-" + host_ + "-" + std::to_string(port_) + "-" +
                                           std::to_string(NextLogNumber()) + ".log")}) {}

FloodingDevice::FloodingDevice(const TempFolder& folder, const std::string& host,
                               size_t answer_bytes, int workers)
    : label_(host + ":" + std::to_string(ovra_testing::FreePortPair())),
      process_({FLOODING_DEVICE_PATH, host, label_.substr(host.size() + 1),
                std::to_string(answer_bytes), std::to_string(workers)},
               folder.File("flooding-" + host + "-" + std::to_string(NextLogNumber()) + ".log")) {
  if (!process_.WaitForOutput(std::regex("serving"), milliseconds(10000))) {
    throw std::runtime_error("flooding device " + label_ + " did not start: " + process_.Output());
  }
}

double ResidentMiB(pid_t pid) {
  return static_cast<double>(ovra_testing::ResidentKib(pid)) / 1024.0;
}

double PeakResidentMiB(pid_t pid) {
  return static_cast<double>(ovra_testing::PeakResidentKib(pid)) / 1024.0;
}

// Makes a throwaway authority, then a server and a client certificate signed by it, each valid for
// one day. The keys have no passphrase, so openssl doesn't stop to ask for one.
void MakeCertificates(const TempFolder& folder) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(folder.File("san.ext")) << "subjectAltName=IP:127.0.0.1\n";
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
  const std::string make =
      "cd '" + folder.path() + "' && openssl req -x509 " + ec +
      "-keyout ca.key -out ca.crt -days 1 -subj /CN=ovra-test-ca && openssl req " + ec +
      "-keyout server.key -out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in "
      "server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 1 -extfile "
      "san.ext && openssl req " + ec +
      "-keyout client.key -out client.csr -subj /CN=prometheus && openssl x509 -req -in "
      "client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 1";
  // The parentheses send the output of the whole chain to one log, and && makes the first failing
  // step the result.
  if (std::system(("(" + make + ") >'" + folder.File("openssl.log") + "' 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl could not make the certificates, see " +
                             folder.File("openssl.log"));
  }
}

std::vector<std::string> LoopbackHosts(size_t count) {
  std::vector<std::string> hosts;
  for (size_t i = 0; i < count; ++i) {
    hosts.push_back("127.0." + std::to_string((i + 2) / 256) + "." + std::to_string((i + 2) % 256));
  }
  return hosts;
}

ExporterProcess::ExporterProcess(const TempFolder& folder,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment)
    : process_(
          [&] {
            std::vector<std::string> argv = {OVRA_MONITOR_PATH, "export",
                                             "--web.listen-address",
                                             "127.0.0.1:0"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return argv;
          }(),
          folder.File("exporter.log"), environment) {
  // Port 0 lets the system pick a free port, so the real one is known only from this line of the
  // log.
  const auto port = process_.WaitForOutput(std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"),
                                           milliseconds(10000));
  if (!port) throw std::runtime_error("the exporter did not start: " + process_.Output());
  port_ = std::stoi(*port);
}

int ConnectFrom(const std::string& from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would kill the test.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The timeout covers the whole answer, not each read. A close, an error and a timeout all return
// what has arrived so far, so the caller can't tell them apart.
std::string ReceiveUntilClosed(int fd, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string received;
  char buffer[16384];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd readable{fd, POLLIN, 0};
    // The check on left comes first because poll takes a negative timeout as waiting forever.
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) return received;
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<HttpAnswer> HttpGet(int port, const std::string& path,
                                  const std::vector<std::string>& headers,
                                  const std::string& from) {
  const int fd = ConnectFrom(from, port);
  if (fd < 0) return std::nullopt;
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  // HTTP/1.0: the answer ends where the connection does, never chunked.
  const std::string received =
      SendAll(fd, request + "\r\n") ? ReceiveUntilClosed(fd, milliseconds(10000)) : "";
  // Closed before parsing, so the early returns below can't leak it.
  close(fd);
  const size_t head_end = received.find("\r\n\r\n");
  std::smatch status;
  if (head_end == std::string::npos) return std::nullopt;
  HttpAnswer answer;
  answer.head = received.substr(0, head_end);
  answer.body = received.substr(head_end + 4);
  // Compiled once: compiling a pattern on several threads at once races on
  // the locale's shared tables.
  static const std::regex kStatus("^HTTP/1\\.[01] ([0-9]{3})");
  static const std::regex kType("\r\nContent-Type: ([^\r]*)", std::regex::icase);
  if (!std::regex_search(answer.head, status, kStatus)) return std::nullopt;
  answer.status = std::stoi(status[1]);
  std::smatch type;
  if (std::regex_search(answer.head, type, kType)) {
    answer.content_type = type[1];
  }
  return answer;
}

std::string RawGet(const std::string& path, const std::string& header) {
  return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + header + "\r\n\r\n";
}

RequestFlood::RequestFlood(const std::vector<std::string>& hosts, size_t clients, int port,
                           const std::string& request) {
  for (size_t i = 0; i < clients; ++i) {
    // Clients take the hosts in turn: five clients on two hosts use 0, 1, 0, 1, 0. The list must
    // not be empty when there are clients. Each thread gets its own copies of the host and
    // request, so the caller's strings may go away.
    threads_.emplace_back(&RequestFlood::Run, this, hosts[i % hosts.size()], port, request);
  }
}

RequestFlood::~RequestFlood() {
  // Must come before the joins, since the threads loop until it is false.
  running_ = false;
  for (std::thread& thread : threads_) thread.join();
}

void RequestFlood::Run(const std::string& host, int port, const std::string& request) {
  while (running_) {
    const int fd = ConnectFrom(host, port);
    if (fd < 0 || !SendAll(fd, request)) {
      if (fd >= 0) close(fd);
      // A short pause keeps a refused connection from becoming a busy loop.
      std::this_thread::sleep_for(milliseconds(20));
      continue;
    }
    // Counts requests fully handed to the socket, whether or not an answer follows.
    ++sent_;
    // In short waits, so that the flood stops soon when told.
    pollfd readable{fd, POLLIN, 0};
    char buffer[4096];
    while (running_) {
      if (poll(&readable, 1, 100) == 0) continue;
      if (recv(fd, buffer, sizeof(buffer), 0) <= 0) break;
    }
    close(fd);
  }
}

// Listens without accepting here: the system completes connections into the backlog, so a client
// connects and then hears nothing. The port is left 0 and read back with getsockname.
SilentDevice::SilentDevice(const std::string& host) : host_(host) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  socklen_t length = sizeof(address);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd_, 512) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor doesn't run when a constructor throws, so the socket is closed here.
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("cannot listen on " + host);
  }
  port_ = ntohs(address.sin_port);
}

SilentDevice::~SilentDevice() { close(fd_); }

}  // namespace ovra::monitor::testing
