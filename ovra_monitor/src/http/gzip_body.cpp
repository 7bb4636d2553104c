/*
 * Decides from an Accept-Encoding value whether gzip may be sent, and compresses a body with a
 * single deflate call. The header is cut at commas into codings and each coding's parameters at
 * semicolons; the weights are judged only once the whole list is read. Compression allocates
 * zlib's upper bound first and trims the result to what was written.
 */
#include "http/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>

namespace ovra::monitor {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only `a` is lowered, so `b` must already be lower case.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// The weight of one listed coding ("gzip;q=0.5"): 1 without one, 0 for one
// that does not read as a number.
double Weight(std::string_view parameters) {
  while (!parameters.empty()) {
    const size_t end = std::min(parameters.find(';'), parameters.size());
    const std::string_view parameter = Trim(parameters.substr(0, end));
    // The clamp lets a last parameter without a semicolon empty the view, which ends the loop.
    parameters.remove_prefix(std::min(end + 1, parameters.size()));
    if (parameter.size() < 2 || !SameLetters(parameter.substr(0, 2), "q=")) continue;
    double weight = 0;
    const std::string_view number = parameter.substr(2);
    const auto [at, error] = std::from_chars(number.data(), number.data() + number.size(), weight);
    // The number must fill the whole parameter: "q=0.5x" and a bare "q=" both weigh 0.
    return error == std::errc() && at == number.data() + number.size() ? weight : 0;
  }
  return 1;
}

// Ends zlib's stream however the compression ends.
class Deflater {
 public:
  // 15 is zlib's largest window; adding 16 asks for a gzip header and trailer instead of zlib's
  // own.
  Deflater() { ok_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                                  Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }
  // zlib's internal state points back to its z_stream, so a copy would not be usable and would end
  // the same state twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

bool AcceptsGzip(std::string_view accept_encoding) {
  std::optional<double> gzip, any;
  while (!accept_encoding.empty()) {
    const size_t end = std::min(accept_encoding.find(','), accept_encoding.size());
    const std::string_view item = accept_encoding.substr(0, end);
    accept_encoding.remove_prefix(std::min(end + 1, accept_encoding.size()));
    const size_t semicolon = std::min(item.find(';'), item.size());
    const std::string_view coding = Trim(item.substr(0, semicolon));
    const double weight = Weight(item.substr(std::min(semicolon + 1, item.size())));
    if (SameLetters(coding, "gzip") || SameLetters(coding, "x-gzip")) {
      gzip = weight;
    } else if (coding == "*") {
      any = weight;
    }
  }
  // A named gzip outranks "*" wherever it stands: "*, gzip;q=0" is refused, while "*" alone is
  // accepted. An empty header leaves both unset and gives false.
  return gzip ? *gzip > 0 : any.value_or(0) > 0;
}

Result<std::string> Gzip(std::string_view body) {
  Deflater deflater;
  // zlib counts its input in an unsigned int, so a longer body would be cut by the cast below.
  if (!deflater.ok() || body.size() > UINT_MAX) return Error{"cannot start gzip compression"};
  z_stream& stream = deflater.stream();
  // Asked after the stream is set up, since the bound depends on its settings and wrapper.
  std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // deflateBound leaves room for the whole member, so one call finishes it.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return Error{"gzip compression failed"};
  out.resize(stream.total_out);
  return out;
}

}  // namespace ovra::monitor
