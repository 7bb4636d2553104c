// A hostile device for the exporter's tests and benchmark: it answers every
// window query with about BYTES bytes of samples, all of which pass the
// sample checks, spread evenly over the window asked for (many to a second).
// Real transport on HOST:PORT (and PORT+1 for events); runs until SIGTERM.
//   flooding-device HOST PORT BYTES
// Prints "serving HOST:PORT" once it serves.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

#include "scripted_device.h"

namespace ovra::monitor::testing {
namespace {

// Most queries of one second ask the same window: its answer is made once.
class FloodingAnswers {
 public:
  explicit FloodingAnswers(size_t bytes) : bytes_(bytes) {}

  ServiceReply Answer(const monitor_virt::MonitorRequest& request) {
    const auto from = static_cast<uint64_t>(request.starttimestamp());
    const uint64_t to = std::min<uint64_t>(request.endtimestamp(),
                                           static_cast<uint64_t>(std::time(nullptr)));
    std::lock_guard<std::mutex> lock(mu_);
    if (from != from_ || to != to_) {
      payload_ = Make(from, std::max(from, to));
      from_ = from;
      to_ = to;
    }
    return ServiceReply{.status = 0, .payload = payload_};
  }

 private:
  std::string Make(uint64_t from, uint64_t to) const {
    const size_t round = Samples(1, from).ByteSizeLong();
    const size_t rounds = std::max<size_t>(1, bytes_ / round);
    monitor_virt::MonitorResponse response;
    for (size_t i = 0; i < rounds; ++i) {
      const uint64_t time = from + (to - from) * i / rounds;
      response.MergeFrom(Samples(1, time));
    }
    return response.SerializeAsString();
  }

  const size_t bytes_;
  std::mutex mu_;
  uint64_t from_ = 0, to_ = 0;
  std::string payload_;
};

int Run(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: flooding-device HOST PORT BYTES\n");
    return 64;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  FloodingAnswers answers(std::stoul(argv[3]));
  ScriptedDevice device(argv[1], ScriptedDevice::Script([&](const auto& request) {
                          return answers.Answer(request);
                        }),
                        std::chrono::milliseconds(0), static_cast<uint16_t>(std::stoul(argv[2])),
                        "flooding");
  std::printf("serving %s\n", device.address().Label().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

}  // namespace
}  // namespace ovra::monitor::testing

int main(int argc, char** argv) {
  try {
    return ovra::monitor::testing::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "flooding-device: %s\n", error.what());
    return 1;
  }
}
