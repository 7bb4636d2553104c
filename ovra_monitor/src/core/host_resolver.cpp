#include "core/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "core/device_address.h"

namespace ovra::monitor {
namespace {

// One asynchronous lookup: the resolver holds pointers into it until the
// lookup has ended or been cancelled, so it never moves.
struct Lookup {
  explicit Lookup(const std::string& host) : name(host) {
    hints.ai_family = AF_INET;  // the library takes IPv4 only
    hints.ai_socktype = SOCK_STREAM;
    request.ar_name = name.c_str();
    request.ar_request = &hints;
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() {
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
  }

  const std::string name;
  addrinfo hints{};
  gaicb request{};
};

// Lookups that could not be cancelled, kept until the resolver is done with
// them. Never destroyed: the resolver's thread may still write into one
// while the process exits.
class AbandonedLookups {
 public:
  static AbandonedLookups& Get() {
    static AbandonedLookups* const lookups = new AbandonedLookups;  // NOLINT: see above
    return *lookups;
  }
  void Add(std::unique_ptr<Lookup> lookup) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(lookups_, [](const std::unique_ptr<Lookup>& kept) {
      return gai_error(&kept->request) != EAI_INPROGRESS;
    });
    lookups_.push_back(std::move(lookup));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Lookup>> lookups_;
};

timespec Remaining(Deadline deadline) {
  const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return timespec{.tv_sec = static_cast<time_t>(seconds.count()),
                  .tv_nsec = static_cast<long>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

// Waits for `lookup` until `deadline`; its status (gai_error) after.
int Await(Lookup& lookup, Deadline deadline) {
  const gaicb* const list[] = {&lookup.request};
  while (gai_error(&lookup.request) == EAI_INPROGRESS) {
    const timespec left = Remaining(deadline);
    if (gai_suspend(list, 1, &left) == EAI_AGAIN) break;  // the deadline passed
  }
  return gai_error(&lookup.request);
}

Error Failed(const std::string& host, const char* reason) {
  return Error{"cannot resolve " + host + " (" + reason + ")"};
}

}  // namespace

Result<std::string> ResolveIpv4(const std::string& host, Deadline deadline) {
  if (IsIpv4Address(host)) return host;
  auto lookup = std::make_unique<Lookup>(host);
  gaicb* list[] = {&lookup->request};
  if (const int started = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); started != 0) {
    return Failed(host, gai_strerror(started));
  }
  const int status = Await(*lookup, deadline);
  if (status == EAI_INPROGRESS) {
    if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
      AbandonedLookups::Get().Add(std::move(lookup));
    }
    return Failed(host, "timed out");
  }
  if (status != 0) return Failed(host, gai_strerror(status));
  for (const addrinfo* answer = lookup->request.ar_result; answer != nullptr;
       answer = answer->ai_next) {
    if (answer->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) {
      return std::string(text);
    }
  }
  return Failed(host, "no IPv4 address");
}

}  // namespace ovra::monitor
