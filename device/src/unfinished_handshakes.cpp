#include "unfinished_handshakes.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/unique_fd.h"

namespace ovra_device {

// Descriptors above this number are not looked at: a sweep asks about
// each below it in one call, with an entry for each.
constexpr rlim_t kMostDescriptors = 1 << 16;

// What a sweep works through, one for the process: descriptors are the
// process's, and the servers of one process share it.
struct UnfinishedHandshakes::Tools {
  static std::shared_ptr<Tools> Shared() {
    static std::mutex mu;
    static std::weak_ptr<Tools> shared;
    std::lock_guard<std::mutex> lock(mu);
    std::shared_ptr<Tools> tools = shared.lock();
    if (tools == nullptr) {
      tools = std::make_shared<Tools>();
      shared = tools;
    }
    return tools;
  }

  // The open descriptors, in one poll() of every number below the limit:
  // it needs no descriptor of its own, as listing /proc/self/fd would.
  std::vector<int> Open() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    table.resize(static_cast<size_t>(std::min(limit.rlim_cur, kMostDescriptors)));
    for (size_t fd = 0; fd < table.size(); ++fd) table[fd] = pollfd{static_cast<int>(fd), 0, 0};
    std::vector<int> open;
    if (poll(table.data(), table.size(), 0) < 0) return open;
    for (const pollfd& entry : table) {
      if ((entry.revents & POLLNVAL) == 0 && entry.fd != spare.get()) open.push_back(entry.fd);
    }
    return open;
  }

  std::mutex mu;  // one sweep at a time uses them
  std::vector<pollfd> table;
  // Pointed at a socket found (dup2), so that the socket it holds cannot
  // change under the check; pointed back at standard input after (which
  // the device holds open), so that it holds no socket.
  ovra::UniqueFd spare{open("/dev/null", O_RDONLY | O_CLOEXEC)};
};

std::string ConnectionKey::PeerName() const {
  in_addr address{};
  address.s_addr = peer_address;
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, host, sizeof(host));
  return std::string(host) + ":" + std::to_string(peer_port);
}

UnfinishedHandshakes::UnfinishedHandshakes(uint32_t address, std::vector<uint16_t> ports,
                                           Clock::duration deadline)
    : address_(address),
      ports_(std::move(ports)),
      deadline_(deadline),
      tools_(Tools::Shared()) {}

std::vector<UnfinishedHandshakes::Closed> UnfinishedHandshakes::Sweep(
    const std::set<ConnectionKey>& finished, int max_connections) {
  const std::lock_guard<std::mutex> lock(tools_->mu);
  std::vector<Unfinished> unfinished = Find(finished);
  std::sort(unfinished.begin(), unfinished.end(),
            [](const Unfinished& a, const Unfinished& b) { return a.since < b.since; });
  const Clock::time_point now = Clock::now();
  auto over = static_cast<long long>(finished.size() + unfinished.size()) - max_connections;
  std::vector<Closed> closed;
  for (const Unfinished& one : unfinished) {
    const bool late = now - one.since >= deadline_;
    if (!late && over <= 0) break;  // the rest are younger
    if (ShutDown(one)) closed.push_back({one.key, late});
    --over;
  }
  return closed;
}

std::vector<UnfinishedHandshakes::Unfinished> UnfinishedHandshakes::Find(
    const std::set<ConnectionKey>& finished) {
  std::vector<Unfinished> found;
  const Clock::time_point now = Clock::now();
  std::map<ino_t, Clock::time_point> seen;
  for (const int fd : tools_->Open()) {
    ConnectionKey key;
    ino_t inode = 0;
    if (!IsConnection(fd, &key, &inode) || finished.contains(key)) continue;
    const auto before = first_seen_.find(inode);
    const Clock::time_point since = before == first_seen_.end() ? now : before->second;
    seen.emplace(inode, since);
    found.push_back({fd, inode, key, since});
  }
  first_seen_ = std::move(seen);
  return found;
}

bool UnfinishedHandshakes::IsConnection(int fd, ConnectionKey* key, ino_t* inode) const {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISSOCK(file.st_mode)) return false;
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t local_size = sizeof(local);
  socklen_t peer_size = sizeof(peer);
  // A listening socket has no peer.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      local.sin_family != AF_INET ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      peer.sin_family != AF_INET) {
    return false;
  }
  // Another server of this process may listen on the same port of another
  // address.
  const uint16_t port = ntohs(local.sin_port);
  if (std::find(ports_.begin(), ports_.end(), port) == ports_.end() ||
      (address_ != htonl(INADDR_ANY) && local.sin_addr.s_addr != address_)) {
    return false;
  }
  *key = ConnectionKey{local.sin_addr.s_addr, port, peer.sin_addr.s_addr, ntohs(peer.sin_port)};
  *inode = file.st_ino;
  return true;
}

bool UnfinishedHandshakes::ShutDown(const Unfinished& one) {
  // nng may have closed the descriptor since, and its number gone to
  // another file: the spare holds the socket under check, whatever
  // happens to the number meanwhile.
  const int spare = tools_->spare.get();
  if (spare < 0 || dup2(one.fd, spare) < 0) return false;
  ConnectionKey key;
  ino_t inode = 0;
  const bool same = IsConnection(spare, &key, &inode) && inode == one.inode;
  if (same) shutdown(spare, SHUT_RDWR);
  dup2(STDIN_FILENO, spare);
  return same;
}

}  // namespace ovra_device
