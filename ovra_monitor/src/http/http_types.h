// Requests and answers of the exporter's HTTP server, free of the HTTP
// library, so that a route is a plain function: adding one is a line in the
// route table and its handler.
#ifndef OVRA_MONITOR_SRC_HTTP_HTTP_TYPES_H_
#define OVRA_MONITOR_SRC_HTTP_HTTP_TYPES_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra::monitor {

struct BasicCredentials {
  std::string user;
  std::string password;
};

struct HttpRequest {
  std::string method;  // GET or HEAD: the server refuses the others
  std::string path;    // percent-decoded, without the query
  // Decoded query parameters in the order sent; a name may come more than
  // once.
  std::multimap<std::string, std::string, std::less<>> query;
  // Header names in lower case; a name given twice keeps its first value.
  std::map<std::string, std::string, std::less<>> headers;
  // From an "Authorization: Basic" header; checked before any handler runs.
  std::optional<BasicCredentials> credentials;

  // The first value of query parameter `name`, or null.
  const std::string* Query(std::string_view name) const;
  // Every value of query parameter `name`, in the order sent.
  std::vector<std::string> QueryAll(std::string_view name) const;
  // The value of header `lower_case_name`, or null.
  const std::string* Header(std::string_view lower_case_name) const;
};

inline constexpr char kPlainText[] = "text/plain; charset=utf-8";

struct HttpResponse {
  int status = 200;
  std::string content_type = kPlainText;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
};

HttpResponse MakeResponse(int status, std::string body, std::string content_type = kPlainText);

// Runs on one of the server's worker threads; may take up to a scrape's
// time-out. An exception becomes a 500 answer and one log line.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
// Exact paths to their handlers; any other path is 404.
using HttpRoutes = std::map<std::string, HttpHandler, std::less<>>;

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HTTP_TYPES_H_
