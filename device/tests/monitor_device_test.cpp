// The monitor-device executable, run as a child process and driven through
// the messaging library.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mutex>

#include "libwyx.h"
#include "test_device.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/error_codes.h"

extern char** environ;

namespace ovra_device::testing {
namespace {

namespace wire = libwyx::wire;

// A child process that is killed if the test does not stop it.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& output_path) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MONITOR_DEVICE_PATH));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, MONITOR_DEVICE_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status, or -1 when it did not exit normally within the limit.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    int status = 0;
    const bool exited =
        Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, [] {}, limit);
    if (!exited) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string TempPath(const char* name) {
  const auto file = "monitor_device_test_" + std::to_string(getpid()) + "_" + name;
  return (std::filesystem::temp_directory_path() / file).string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MonitorDeviceCommandLine, HelpAndRefusedOptions) {
  const std::string out = TempPath("help");
  {
    Child help({"--help"}, out);
    ASSERT_TRUE(help.started());
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(ReadFile(out).find("--interval"), std::string::npos);
  }
  {
    Child bad({"--port", "0"}, out);
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(ReadFile(out).find("--port"), std::string::npos);
  }
  std::remove(out.c_str());
}

struct Inbox {
  std::mutex mu;
  std::vector<std::string> payloads;
  static void OnPublication(uint32_t, uint32_t, const char*, const char* payload,
                            uint32_t length, void* context) {
    static_cast<Inbox*>(context)->Add(payload, length);
  }
  static void OnRouterEvent(uint16_t, const char* data, uint32_t length, void* context) {
    static_cast<Inbox*>(context)->Add(data, length);
  }
  void Add(const char* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(mu);
    payloads.emplace_back(data, length);
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    return payloads;
  }
};

TEST(MonitorDevice, ServesQueriesPushesSamplesAndStopsOnSigterm) {
  ASSERT_EQ(libwyx_init(), 0);
  const uint16_t port = FreePortPair();
  const std::string out = TempPath("run");
  Child device({"--port", std::to_string(port), "--interval", "1"}, out);
  ASSERT_TRUE(device.started());
  const std::string address = "127.0.0.1:" + std::to_string(port);
  _WyxDeviceId id{};
  ASSERT_TRUE(Eventually(
      [&] { return libwyx_getRemoteWyxDeviceId(address.c_str(), 500, &id) == 0; }));
  WyxHandle handle = libwyx_createInstanceEx(&id, WYX_TRANSFER_DEFAULT, 3000, nullptr, nullptr);
  ASSERT_NE(handle, nullptr);

  // Static: a failed assertion leaves the instance delivering into them.
  static Inbox topic;
  static Inbox router;
  ASSERT_EQ(libwyx_loop_start(handle), 0);
  ASSERT_EQ(libwyx_subscribe(handle, "monitor_virt/sample", &Inbox::OnPublication, &topic), 0);
  ASSERT_EQ(libwyx__registerRouterEvent(handle, 504, &Inbox::OnRouterEvent, &router), 0);

  monitor_virt::MonitorResponse response;
  const auto query = [&] {
    monitor_virt::MonitorRequest request;
    request.set_action(enums::action::TYPE_QUERY);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    request.set_starttimestamp(now - 120);
    request.set_endtimestamp(now + 1);
    const std::string bytes = request.SerializeAsString();
    ASSERT_GT(libwyx_sync_send(handle, 504, 0x301, 5, bytes.data(),
                               static_cast<uint32_t>(bytes.size()), 1000), 0);
    std::string buffer(10000, '\0');
    uint16_t prot = 0;
    const int32_t count = libwyx_sync_recv(handle, &prot, buffer.data(), 10000, 1000);
    ASSERT_GE(count, 0);
    EXPECT_EQ(prot, 504);
    ASSERT_TRUE(response.ParseFromArray(buffer.data(), count));
  };
  ASSERT_TRUE(Eventually([&] { return response.memoryusage_size() > 0; }, query));
  EXPECT_EQ(response.error_code(), 0);
  EXPECT_GT(response.memoryusage(0).total(), 0);
  EXPECT_GT(response.diskusage_size(), 0);

  // Each new sample is pushed both ways, as a MonitorResponse.
  ASSERT_TRUE(Eventually([&] {
    return !topic.Snapshot().empty() && !router.Snapshot().empty();
  }));
  monitor_virt::MonitorResponse pushed;
  ASSERT_TRUE(pushed.ParseFromString(router.Snapshot().front()));
  EXPECT_EQ(pushed.memoryusage_size(), 1);

  // Only the monitoring query is served.
  struct Refused {
    uint16_t prot;
    uint32_t group;
    uint32_t cmd;
    int32_t code;
  };
  for (const Refused& r : {Refused{505, 0x301, 5, wire::kErrSvcInvalidService},
                           Refused{504, 0x302, 5, wire::kErrL7UnknownCmdGroup},
                           Refused{504, 0x301, 6, wire::kErrL7UnknownCmd}}) {
    ASSERT_GT(libwyx_sync_send(handle, r.prot, r.group, r.cmd, "", 0, 1000), 0);
    char buffer[16];
    uint16_t prot = 0;
    EXPECT_EQ(libwyx_sync_recv(handle, &prot, buffer, sizeof(buffer), 1000), -r.code);
  }
  EXPECT_EQ(libwyx_releaseInstance(handle), 0);

  device.Signal(SIGTERM);
  EXPECT_EQ(device.Wait(), 0);
  EXPECT_NE(ReadFile(out).find("stopping on signal 15"), std::string::npos) << ReadFile(out);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace ovra_device::testing
