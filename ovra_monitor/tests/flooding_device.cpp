// A hostile device for the exporter's tests and benchmark: it answers every
// window query with about BYTES bytes of samples, all of which pass the
// sample checks, spread evenly over the window asked for (many to a second).
// It speaks the device's protocol on its own, not through the stand-in
// device, so that its answers may pass the messaging library's limit on a
// message as a hostile device's would.
// Real transport on HOST:PORT, answering WORKERS requests at once (4 unless
// given); runs until SIGTERM.
//   flooding-device HOST PORT BYTES [WORKERS]
// Prints "serving HOST:PORT" once it serves.

#include <arpa/inet.h>
#include <nng/nng.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/log_limiter.h"
#include "peer_guard.h"
#include "rep_server.h"
#include "scripted_device.h"
#include "wire/error_codes.h"
#include "wire/frame.h"
#include "wire/identity.h"
#include "wire/ports.h"

namespace ovra::monitor::testing {
namespace {

// Most queries of one second ask the same window: its answer is made once.
class FloodingAnswers {
 public:
  explicit FloodingAnswers(size_t bytes) : bytes_(bytes) {}

  std::string Answer(const monitor_virt::MonitorRequest& request) {
    const auto from = static_cast<uint64_t>(request.starttimestamp());
    const uint64_t to = std::min<uint64_t>(request.endtimestamp(),
                                           static_cast<uint64_t>(std::time(nullptr)));
    std::lock_guard<std::mutex> lock(mu_);
    if (from != from_ || to != to_) {
      payload_ = Make(from, std::max(from, to));
      from_ = from;
      to_ = to;
    }
    return payload_;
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

namespace wire = libwyx::wire;

// Identity requests get the identity, window queries the flood, anything
// else a refusal.
std::string Handle(const wire::Identity& identity, FloodingAnswers& answers,
                   std::string_view request) {
  const auto frame = wire::DecodeFrame(request);
  wire::FrameHeader header = frame ? frame->header : wire::FrameHeader{};
  header.kind = wire::FrameKind::kReply;
  if (frame && frame->header.kind == wire::FrameKind::kIdentify) {
    return wire::EncodeFrame(header, {}, wire::EncodeIdentity(identity));
  }
  monitor_virt::MonitorRequest query;
  if (!frame || frame->header.kind != wire::FrameKind::kRequest ||
      !query.ParseFromArray(frame->payload.data(), static_cast<int>(frame->payload.size()))) {
    header.status = wire::kErrSvcPkgInvalid;
    return wire::EncodeFrame(header, {}, {});
  }
  return wire::EncodeFrame(header, {}, answers.Answer(query));
}

int Run(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: flooding-device HOST PORT BYTES [WORKERS]\n");
    return 64;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  FloodingAnswers answers(std::stoul(argv[3]));
  const std::string host = argv[1];
  const auto port = static_cast<uint16_t>(std::stoul(argv[2]));
  wire::Identity identity;
  identity.id = wire::DerivedDeviceId("flooding-host", port);
  identity.name = "flooding";
  in_addr address{};
  inet_pton(AF_INET, host.c_str(), &address);
  // An answer past the messaging library's limit costs the asker its
  // connection, which it then dials again: room for the connections of many
  // clients' probes, so that what the tests time is the asker, not this
  // device's cap.
  ovra_device::PeerGuard guard({.max_connections = 1024}, address.s_addr, {port},
                               std::make_shared<ovra::LogLimiter>("flooding-device"));
  std::unique_ptr<ovra_device::RepServer> server;
  const int rv = ovra_device::RepServer::Start(
      wire::TcpUrl(host, port),
      [&](std::string_view request) { return Handle(identity, answers, request); },
      {.workers = argc == 5 ? std::stoi(argv[4]) : 4}, guard, &server);
  if (rv != 0) throw std::runtime_error("cannot listen: " + std::string(nng_strerror(rv)));
  std::printf("serving %s:%u\n", host.c_str(), port);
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
