/*
 * Builds answers and looks up a request's parameters and headers through one shared search.
 */
#include "export/http_types.h"

#include <utility>

namespace ovra::monitor {
namespace {

// The pointer aims into the map and lasts only while that entry does.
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

const std::string* HttpRequest::Query(std::string_view name) const { return Find(query, name); }

// Stored names are lower case: "accept" can match, "Accept" never does.
const std::string* HttpRequest::Header(std::string_view lower_case_name) const {
  return Find(headers, lower_case_name);
}

}  // namespace ovra::monitor
