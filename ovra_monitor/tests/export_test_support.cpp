#include "export_test_support.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/free_port_pair.h"

extern char** environ;

namespace ovra::monitor::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> merged = overrides;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const std::string& o : overrides) overridden |= o.rfind(std::string(name) + "=", 0) == 0;
    if (!overridden) merged.emplace_back(text);
  }
  return merged;
}

// Devices take turns with identifiers 02:00:00:00:xx:yy, so no two devices
// of one test share one (the library finds a device by its identifier).
std::string NextDeviceId() {
  static int next = 0;
  const int n = next++;
  char id[32];
  std::snprintf(id, sizeof(id), "02:00:%02x:00:%02x:%02x", getpid() & 0xff, (n >> 8) & 0xff,
                n & 0xff);
  return id;
}

int NextLogNumber() {
  static int next = 0;
  return next++;
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = std::filesystem::temp_directory_path() / "ovra-export-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TestProcess::TestProcess(const std::vector<std::string>& argv, const std::string& output_path,
                         const std::vector<std::string>& environment)
    : output_path_(output_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(environment);
  const int spawned = posix_spawn(&pid_, args.at(0).c_str(), &actions, nullptr,
                                  Pointers(args).data(), Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
  }
}

TestProcess::~TestProcess() {
  if (reaped_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void TestProcess::Signal(int signal) const {
  if (!reaped_) kill(pid_, signal);
}

std::optional<int> TestProcess::Wait(milliseconds timeout, rusage* usage) {
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    int status = 0;
    if (wait4(pid_, &status, WNOHANG, usage) == pid_) {
      reaped_ = true;
      if (!WIFEXITED(status)) return std::nullopt;
      return WEXITSTATUS(status);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return std::nullopt;
}

std::string TestProcess::Output() const {
  std::ifstream in(output_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> TestProcess::WaitForOutput(const std::regex& pattern,
                                                      milliseconds timeout) const {
  std::optional<std::string> found;
  Eventually(timeout, [&] {
    std::smatch match;
    const std::string output = Output();
    if (!std::regex_search(output, match, pattern)) return false;
    found = match.size() > 1 ? match[1].str() : match[0].str();
    return true;
  });
  return found;
}

StandInDevice::StandInDevice(const TempFolder& folder, const std::string& host)
    : StandInDevice(folder, host, ovra_device::testing::FreePortPair(), NextDeviceId()) {}

StandInDevice::StandInDevice(const TempFolder& folder, const StandInDevice& before)
    : StandInDevice(folder, before.host_, before.port_, before.id_) {}

StandInDevice::StandInDevice(const TempFolder& folder, std::string host, uint16_t port,
                             std::string id)
    : host_(std::move(host)),
      port_(port),
      id_(std::move(id)),
      process_({MONITOR_DEVICE_PATH, "--bind", host_, "--port", std::to_string(port_), "--id", id_},
               folder.File("device-" + host_ + "-" + std::to_string(port_) + "-" +
                           std::to_string(NextLogNumber()) + ".log")) {
  if (!process_.WaitForOutput(std::regex("serving on"), milliseconds(10000))) {
    throw std::runtime_error("device " + Label() + " did not start: " + process_.Output());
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
            std::vector<std::string> argv = {OVRA_MONITOR_PATH, "export", "--listen",
                                             "127.0.0.1:0"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return argv;
          }(),
          folder.File("exporter.log"), environment) {
  const auto port = process_.WaitForOutput(std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"),
                                           milliseconds(10000));
  if (!port) throw std::runtime_error("the exporter did not start: " + process_.Output());
  port_ = std::stoi(*port);
}

std::optional<HttpAnswer> HttpGet(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(10));
  client.set_read_timeout(std::chrono::seconds(10));
  const httplib::Result result = client.Get(path);
  if (!result) return std::nullopt;
  return HttpAnswer{result->status, result->body, result->get_header_value("Content-Type")};
}

bool Eventually(milliseconds timeout, const std::function<bool()>& check) {
  const auto deadline = Clock::now() + timeout;
  while (!check()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return true;
}

}  // namespace ovra::monitor::testing
