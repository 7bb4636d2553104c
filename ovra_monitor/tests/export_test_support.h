// Processes for the exporter's tests and benchmark: stand-in devices on
// loopback addresses of their own, and the exporter itself, each a child
// process with its output in a file.
#ifndef OVRA_MONITOR_TESTS_EXPORT_TEST_SUPPORT_H_
#define OVRA_MONITOR_TESTS_EXPORT_TEST_SUPPORT_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/device_process.h"
#include "testing/eventually.h"

namespace ovra::monitor::testing {

using ovra_testing::Eventually;
using std::chrono::milliseconds;

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class TestProcess {
 public:
  // Starts argv[0] with `argv`, the current environment plus `environment`
  // ("NAME=value"), standard output and error into the file `output_path`.
  // Throws std::runtime_error when it cannot start.
  TestProcess(const std::vector<std::string>& argv, const std::string& output_path,
              const std::vector<std::string>& environment = {});

  pid_t pid() const { return child_.pid(); }
  void Signal(int signal) const { child_.Signal(signal); }
  // The exit status, or nothing when it did not exit normally within
  // `timeout`; `usage`, when given, receives the resources it used.
  std::optional<int> Wait(milliseconds timeout, rusage* usage = nullptr);
  // Everything written so far.
  std::string Output() const;
  // The first group of `pattern` once the output matches it within `timeout`.
  std::optional<std::string> WaitForOutput(const std::regex& pattern, milliseconds timeout) const;

 private:
  std::string output_path_;
  ovra_testing::ChildProcess child_;  // killed and reaped when the object goes
};

// A stand-in device serving on `host` (a loopback address) at a free port,
// with an identifier of its own, sampling every second.
class StandInDevice {
 public:
  StandInDevice(const TempFolder& folder, const std::string& host);
  // The same device started again where `before` served.
  StandInDevice(const TempFolder& folder, const StandInDevice& before);
  // Another device on `host` that claims `other`'s identifier and tells
  // scans the name `name`.
  StandInDevice(const TempFolder& folder, const std::string& host, const StandInDevice& other,
                const std::string& name);
  std::string Label() const { return host_ + ":" + std::to_string(port_); }
  ovra_testing::DeviceProcess& process() { return process_; }

 private:
  StandInDevice(const TempFolder& folder, std::string host, uint16_t port, std::string id,
                std::vector<std::string> more_arguments = {});

  std::string host_;
  uint16_t port_;
  std::string id_;
  ovra_testing::DeviceProcess process_;
};

// A hostile device (flooding-device) on `host` at a free port whose every
// answer holds about `answer_bytes` bytes of samples inside the window asked,
// `workers` answers at once.
class FloodingDevice {
 public:
  FloodingDevice(const TempFolder& folder, const std::string& host, size_t answer_bytes,
                 int workers = 4);
  std::string Label() const { return label_; }

 private:
  std::string label_;
  TestProcess process_;
};

// The resident set of a running process now and at its peak, in MiB. Throw
// std::runtime_error once the process is gone.
double ResidentMiB(pid_t pid);
double PeakResidentMiB(pid_t pid);

// "s3cret" at bcrypt cost 4, quick to check.
inline constexpr char kSecretHash[] =
    "$2b$04$G0Q8uwIW44fwHTRrXZ71hObBovWnfLtuZ979NUMkeoqXSGbKG4WTi";

// Makes, in `folder`, a CA (ca.crt, ca.key), a server certificate for
// 127.0.0.1 (server.crt, server.key) and a client certificate (client.crt,
// client.key) signed by it, with openssl. Throws std::runtime_error when
// openssl fails.
void MakeCertificates(const TempFolder& folder);

// The device addresses 127.0.0.2, 127.0.0.3, ... for `count` devices.
std::vector<std::string> LoopbackHosts(size_t count);

// `ovra-monitor export` on a free port of 127.0.0.1 with `arguments`.
class ExporterProcess {
 public:
  ExporterProcess(const TempFolder& folder, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});
  int port() const { return port_; }
  TestProcess& process() { return process_; }

 private:
  TestProcess process_;
  int port_ = 0;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string content_type;
  std::string head;  // the status line and headers as sent
};
// GET http://127.0.0.1:port/path as HTTP/1.0 with `headers` ("Name: value")
// from the loopback address `from`; nothing when no whole answer came within
// 10 s.
std::optional<HttpAnswer> HttpGet(int port, const std::string& path,
                                  const std::vector<std::string>& headers = {},
                                  const std::string& from = "127.0.0.1");

// A TCP connection to 127.0.0.1:port from the loopback address `from`;
// -1 when it cannot be made. The caller closes it.
int ConnectFrom(const std::string& from, int port);
// Sends all of `bytes`; false when the peer closed.
bool SendAll(int fd, const std::string& bytes);
// What `fd` delivers until the peer closes it or `timeout` passes.
std::string ReceiveUntilClosed(int fd, milliseconds timeout);

// "s3cret" at bcrypt cost 10, as configured users' passwords are: each
// check takes tens of milliseconds.
inline constexpr char kCost10Hash[] =
    "$2b$10$abcdefghijklmnopqrstuu3KWNuWLhBnmgYfnzONPueahDuedC/lu";
inline constexpr char kRightPassword[] =
    "Authorization: Basic cHJvbWV0aGV1czpzM2NyZXQ=";  // prometheus:s3cret
inline constexpr char kWrongPassword[] =
    "Authorization: Basic cHJvbWV0aGV1czpndWVzcw==";  // prometheus:guess

// An HTTP/1.0 GET of `path` with one `header` line.
std::string RawGet(const std::string& path, const std::string& header);

// Clients that each send `request` on a new connection, read the answer and
// start again, from `hosts` in turn, until the object goes.
class RequestFlood {
 public:
  RequestFlood(const std::vector<std::string>& hosts, size_t clients, int port,
               const std::string& request);
  ~RequestFlood();
  RequestFlood(const RequestFlood&) = delete;
  RequestFlood& operator=(const RequestFlood&) = delete;

  // Requests sent so far.
  size_t sent() const { return sent_; }

 private:
  void Run(const std::string& host, int port, const std::string& request);

  std::atomic<bool> running_{true};
  std::atomic<size_t> sent_{0};
  std::vector<std::thread> threads_;
};

// A device that takes connections into its backlog and never answers.
class SilentDevice {
 public:
  // Throws std::runtime_error when it cannot listen on `host`.
  explicit SilentDevice(const std::string& host);
  ~SilentDevice();
  SilentDevice(const SilentDevice&) = delete;
  SilentDevice& operator=(const SilentDevice&) = delete;

  std::string Label() const { return host_ + ":" + std::to_string(port_); }

 private:
  std::string host_;
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_EXPORT_TEST_SUPPORT_H_
