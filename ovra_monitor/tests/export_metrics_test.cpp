// The exposition text of a scrape, byte for byte.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/untrusted_text.h"
#include "http/gzip_body.h"
#include "export/metrics_text.h"

namespace ovra::monitor {
namespace {

using std::chrono::milliseconds;

// The sample at 1700000002 must win for each kind, so the CPU gauge reads 12.5 and not 99, and
// memory in use reads 2000000000.
DeviceReport Answered() {
  DeviceWindow window;
  window.device = "127.0.0.2:6000";
  // Out of order on purpose: the newest of each kind is shown.
  window.cpu = {{1700000002, 12.5, 4}, {1700000001, 99, 4}};
  // Memory has its newest sample last while CPU has it first, so code that simply took the front
  // or the back element would get one of the two wrong.
  window.memory = {{1700000001, 1.5e9, 8e9}, {1700000002, 2e9, 8e9}};
  window.disk = {{1700000002, 1e10, 2.5e11}};
  window.duration = milliseconds(3);
  // The counts are kept apart from the window's outcome. The outcome stays at its default here, so
  // the device renders as up 1 while its refused total is 1.
  ErrorCounts errors;
  errors.Count(QueryOutcome::kRefused);
  // A name is the device's own text: quotes and bytes that are not UTF-8.
  return ReportDevice(std::move(window), errors, {"02:00:00:00:00:01", "rack \"a\"\xff"});
}

// A device that is down still gets its up 0, its query duration (1000 ms shown as 1) and its error
// totals, but no sample gauges.
DeviceReport Unreachable() {
  DeviceWindow window;
  // The label carries no port, and the expected text repeats it as it stands, with none added.
  window.device = "127.0.0.3";
  window.outcome = QueryOutcome::kUnreachable;
  window.error = "not reachable";
  window.duration = milliseconds(1000);
  // Whatever a failed query left behind is never shown.
  window.cpu = {{1700000000, 50, 2}};
  ErrorCounts errors;
  // Counted twice so that the expected total of 2 can only come from adding up, not from a flag or
  // from the window's single outcome.
  errors.Count(QueryOutcome::kUnreachable);
  errors.Count(QueryOutcome::kUnreachable);
  // The empty identity is what keeps this device out of ovra_device_info.
  return ReportDevice(std::move(window), errors, {});
}

// Comparing the whole text pins what a search for parts would miss: the order of families, of
// devices within a family and of reasons within a device, and that each family has its HELP and
// TYPE lines once, ahead of its series.
TEST(ExportMetricsText, AnsweredAndDownDevices) {
  ScrapeReport report;
  report.devices = {Answered(), Unreachable()};
  // The 7 comes back as ovra_exporter_scrapes_total. The raw string opens right at the first HELP
  // line and closes after a newline, so the text must have no blank line in front and must end
  // with a line break.
  EXPECT_EQ(RenderMetrics(report, 7),
            R"(# HELP ovra_device_up Whether the device answered the monitoring query within the time-out (1) or not (0).
# TYPE ovra_device_up gauge
ovra_device_up{device="127.0.0.2:6000"} 1
ovra_device_up{device="127.0.0.3"} 0
# HELP ovra_device_cpu_used_percent CPU use of the device's newest sample, in percent of all its CPUs.
# TYPE ovra_device_cpu_used_percent gauge
ovra_device_cpu_used_percent{device="127.0.0.2:6000"} 12.5
# HELP ovra_device_cpus CPUs of the device's newest sample.
# TYPE ovra_device_cpus gauge
ovra_device_cpus{device="127.0.0.2:6000"} 4
# HELP ovra_device_memory_used_bytes Memory in use in the device's newest sample, in bytes.
# TYPE ovra_device_memory_used_bytes gauge
ovra_device_memory_used_bytes{device="127.0.0.2:6000"} 2000000000
# HELP ovra_device_memory_total_bytes Memory of the device in its newest sample, in bytes.
# TYPE ovra_device_memory_total_bytes gauge
ovra_device_memory_total_bytes{device="127.0.0.2:6000"} 8000000000
# HELP ovra_device_disk_used_bytes Disk space in use in the device's newest sample, in bytes.
# TYPE ovra_device_disk_used_bytes gauge
ovra_device_disk_used_bytes{device="127.0.0.2:6000"} 10000000000
# HELP ovra_device_disk_total_bytes Disk space of the device in its newest sample, in bytes.
# TYPE ovra_device_disk_total_bytes gauge
ovra_device_disk_total_bytes{device="127.0.0.2:6000"} 250000000000
# HELP ovra_device_sample_timestamp_seconds The device's own time of the newest sample shown, in seconds since the epoch.
# TYPE ovra_device_sample_timestamp_seconds gauge
ovra_device_sample_timestamp_seconds{device="127.0.0.2:6000"} 1700000002
# HELP ovra_device_query_duration_seconds How long this scrape's monitoring query of the device took, in seconds.
# TYPE ovra_device_query_duration_seconds gauge
ovra_device_query_duration_seconds{device="127.0.0.2:6000"} 0.003
ovra_device_query_duration_seconds{device="127.0.0.3"} 1
# HELP ovra_device_info The device's identifier and name (the name as a scan reported it); always 1.
# TYPE ovra_device_info gauge
ovra_device_info{device="127.0.0.2:6000",id="02:00:00:00:00:01",name="rack \"a\"�"} 1
# HELP ovra_exporter_scrapes_total Scrapes of /metrics served since the exporter started.
# TYPE ovra_exporter_scrapes_total counter
ovra_exporter_scrapes_total 7
# HELP ovra_exporter_device_errors_total Failed monitoring queries since the exporter started, by device and reason.
# TYPE ovra_exporter_device_errors_total counter
ovra_exporter_device_errors_total{device="127.0.0.2:6000",reason="unreachable"} 0
ovra_exporter_device_errors_total{device="127.0.0.2:6000",reason="refused"} 1
ovra_exporter_device_errors_total{device="127.0.0.2:6000",reason="malformed"} 0
ovra_exporter_device_errors_total{device="127.0.0.3",reason="unreachable"} 2
ovra_exporter_device_errors_total{device="127.0.0.3",reason="refused"} 0
ovra_exporter_device_errors_total{device="127.0.0.3",reason="malformed"} 0
)");
}

// A probe's answer: the device's families, none of the exporter's own.
TEST(ExportMetricsText, DeviceFamiliesAlone) {
  ScrapeReport report;
  report.devices = {Unreachable()};
  const std::string text = RenderDeviceMetrics(report);
  EXPECT_NE(text.find("ovra_device_up{device=\"127.0.0.3\"} 0\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE ovra_device_info gauge\n"), std::string::npos);
  // The opening brace matters: the HELP and TYPE lines also hold the family's name, but followed
  // by a space, so only a series line would match.
  EXPECT_EQ(text.find("ovra_device_info{"), std::string::npos);  // never connected
  EXPECT_EQ(text.find("ovra_exporter_"), std::string::npos);
}

// Every family keeps its HELP and TYPE lines when no device has a value, and
// a device that answered with an empty window is up without sample gauges.
TEST(ExportMetricsText, EmptyWindowShowsOnlyUpAndDuration) {
  ScrapeReport report;
  // Everything but the label keeps its default, and the default outcome counts as answered.
  report.devices.emplace_back();
  report.devices[0].window.device = "127.0.0.1";
  const std::string text = RenderMetrics(report, 1);
  EXPECT_NE(text.find("ovra_device_up{device=\"127.0.0.1\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("ovra_device_query_duration_seconds{device=\"127.0.0.1\"} 0\n"),
            std::string::npos);
  EXPECT_EQ(text.find("ovra_device_cpu_used_percent{"), std::string::npos);
  EXPECT_EQ(text.find("ovra_device_sample_timestamp_seconds{"), std::string::npos);
  EXPECT_NE(text.find("# TYPE ovra_device_disk_total_bytes gauge\n"), std::string::npos);
}

// Each value goes the whole way from a sample to the rendered line, so a reading that is not
// finite must be shown and not dropped.
TEST(ExportMetricsText, ValuesThatAreNotFinite) {
  const struct {
    double value;
    const char* shown;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {-0.0, "-0"},
      {1e-7, "1e-07"},
  };
  for (const auto& c : cases) {
    DeviceWindow window;
    window.device = "d";
    window.cpu = {{1, c.value, 1}};
    ScrapeReport report;
    report.devices = {ReportDevice(std::move(window), {}, {})};
    // The newline after the value makes the match exact: without it, a longer number that merely
    // starts with the expected text would pass.
    EXPECT_NE(RenderMetrics(report, 1)
                  .find(std::string("ovra_device_cpu_used_percent{device=\"d\"} ") + c.shown +
                        "\n"),
              std::string::npos)
        << c.shown;
  }
}

// Some literals are split, as in "a\xff" "b", because a hex escape takes in every hex digit that
// follows and would swallow the b. No split is needed before an x, which is not a hex digit.
TEST(ExportMetricsText, EscapesLabelValues) {
  const struct {
    const char* raw;
    const char* escaped;
  } cases[] = {
      {"127.0.0.1:50504", "127.0.0.1:50504"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"", ""},
      // Valid UTF-8 passes; each maximal broken part becomes one U+FFFD.
      {"r\xc3\xa4" "ck \xe2\x82\xac \xf0\x9f\x98\x80", "r\xc3\xa4" "ck \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd"},                       // truncated at the end
      {"\xe2\x82x", "\xef\xbf\xbdx"},                     // truncated inside
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},           // overlong '/'
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.raw), c.escaped) << c.raw;
}

// What a scraper's Accept-Encoding asks for, as clients and proxies write it.
TEST(ExportGzip, AcceptEncoding) {
  // A q of zero refuses a coding, in either spelling, and a q that is not a number counts as a
  // refusal too. The name must match whole, though in either case and with blanks around it.
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"identity", false},
      {"", false},
      {"deflate, gzip;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.0", false},
      {"*", true},
      {"*;q=0", false},
      {"*, gzip;q=0", false},  // refused by name, whatever the wildcard says
      {"gzip;q=x", false},
      {"gzipx", false},
      {" deflate ,  gzip ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

// What goes in comes out of zlib's own gzip reader, an empty body included.
TEST(ExportGzip, RoundTrip) {
  // About 789 kB of nearly equal lines, for a body that is both long and easy to compress. The
  // last number runs past 255, which does not matter as nothing parses these addresses.
  std::string large;
  for (int i = 0; i < 20000; ++i) {
    large += "ovra_device_up{device=\"10.0.0." + std::to_string(i) + "\"} 1\n";
  }
  for (const std::string& body : {std::string(), std::string("x"), large}) {
    const Result<std::string> packed = Gzip(body);
    ASSERT_TRUE(packed.ok()) << packed.error();
    // Stops the test before the two header bytes are read from a result too short to hold them.
    ASSERT_GE(packed->size(), 2u);
    // The cast is needed because plain char may be signed: 0x8b would then compare as -117. These
    // two bytes open every gzip stream.
    EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>((*packed)[1]), 0x8b);
    z_stream stream{};
    // 15 is zlib's largest window, and adding 16 makes it accept the gzip format alone, so a bare
    // zlib or deflate stream fails here.
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // The spare byte gives inflate room even for the empty body, and lets output that is one byte
    // too long show up in total_out instead of being cut to fit.
    std::string unpacked(body.size() + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed->data()));
    stream.avail_in = static_cast<uInt>(packed->size());
    stream.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    stream.avail_out = static_cast<uInt>(unpacked.size());
    // Z_FINISH expects all input and enough output space in this one call, and Z_STREAM_END also
    // means that the checksum and length in the trailer matched. A failure does not leave the
    // test, so inflateEnd still runs.
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to what was really written, for "x" from 2 bytes to 1, as the comparison
    // would otherwise fail on the padding.
    unpacked.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(unpacked, body);
  }
  // The round trip alone would also pass for data stored without compression; this asks for less
  // than a fifth of the size.
  EXPECT_LT(Gzip(large)->size(), large.size() / 5);
}

}  // namespace
}  // namespace ovra::monitor
