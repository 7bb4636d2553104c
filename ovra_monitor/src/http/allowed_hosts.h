// The names a client may give in its `Host` header: the guard against DNS
// rebinding, where a web page in a browser on the exporter's network
// resolves its own name to the exporter's address and reads the answers as
// its own. A browser always sends the name it resolved, so an exporter that
// knows its names refuses such a page's requests.
#ifndef OVRA_MONITOR_SRC_HTTP_ALLOWED_HOSTS_H_
#define OVRA_MONITOR_SRC_HTTP_ALLOWED_HOSTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::monitor {

class AllowedHosts {
 public:
  // Any host at all.
  AllowedHosts() = default;

  // `text` as HOST[:PORT][,HOST[:PORT]...] (an IPv6 address in brackets);
  // nullopt when an entry is empty or its port is not 1 to 65535.
  static std::optional<AllowedHosts> Parse(std::string_view text);

  // Whether a request whose Host header is `host` (null: none sent) may be
  // served. An entry without a port allows its host on any port. Names
  // compare without regard to case or a final dot.
  bool Allows(const char* host) const;

 private:
  struct Entry {
    std::string host;             // lower case, no final dot
    std::optional<uint16_t> port;  // nullopt: any
  };

  static std::optional<Entry> ParseEntry(std::string_view text);

  std::vector<Entry> entries_;  // empty: any host
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_ALLOWED_HOSTS_H_
