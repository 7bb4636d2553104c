/*
 * Builds answers and looks up a request's parsed fields; the lookups that return pointers point
 * into the request itself, so they are valid only while it lives unchanged.
 */
#include "http/http_types.h"

#include <utility>

namespace ovra::monitor {
namespace {

const std::string* Find(const std::map<std::string, std::string, std::less<>>& values,
                        std::string_view name) {
  const auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

HttpResponse MakeResponse(int status, std::string body, std::string content_type) {
  HttpResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

const std::string* HttpRequest::Query(std::string_view name) const {
  // With a=1&a=2, find() could land on either value; lower_bound gives the first, "1". For an
  // absent name it stops at the next greater one, hence the comparison.
  const auto it = query.lower_bound(name);
  return it == query.end() || it->first != name ? nullptr : &it->second;
}

std::vector<std::string> HttpRequest::QueryAll(std::string_view name) const {
  std::vector<std::string> values;
  for (auto [it, end] = query.equal_range(name); it != end; ++it) values.push_back(it->second);
  return values;
}

// Matches case exactly: "Host" finds nothing where "host" does.
const std::string* HttpRequest::Header(std::string_view lower_case_name) const {
  return Find(headers, lower_case_name);
}

}  // namespace ovra::monitor
