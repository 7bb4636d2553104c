// What reaches the console of an answer: the separator always, then the
// samples of whatever parses, and nothing outside the received bytes.
#include "answer_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace monitor_client {
namespace {

using ::testing::StartsWith;

// One CPU sample {12.5, 42} as an element of MonitorResponse.cpuUsage.
const std::string kCpuSample = std::string("\x0A\x0B\x09", 3) +
                               std::string("\x00\x00\x00\x00\x00\x00\x29\x40", 8) +
                               std::string("\x10\x2A", 2);
const std::string kCpuLine = "cpu == 12.5 42\n";

std::string Show(const std::vector<char>& buffer, int32_t count) {
  monitor_virt::MonitorResponse response;
  std::ostringstream out;
  PrintAnswer(buffer, count, response, out);
  return out.str();
}

std::vector<char> Buffer(const std::string& wire) { return {wire.begin(), wire.end()}; }

struct AnswerCase {
  const char* name;
  std::string wire;
  std::string samples;  // the lines after the separator
};

TEST(PrintAnswer, SeparatorThenWhatTheAnswerHolds) {
  const AnswerCase cases[] = {
      {"empty", "", ""},
      {"only a named error code", "\x20\x05", ""},
      {"only an error code outside the catalogue", "\x20\xA0\x8D\x06", ""},
      {"unknown error code beside a sample", kCpuSample + "\x20\xA0\x8D\x06", kCpuLine},
      {"fields the schema does not define",
       "\x48\x07" + kCpuSample + std::string("\x7A\x03xyz\x81\x01\x01\x02\x03\x04\x05\x06\x07\x08"),
       kCpuLine},
      {"all zero sample", std::string("\x1A\x00", 2), "disk == 0 0 0\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> buffer = Buffer(c.wire);
    EXPECT_EQ(Show(buffer, static_cast<int32_t>(buffer.size())), " ====== \n" + c.samples);
  }
}

TEST(PrintAnswer, OnlyTheReceivedCountIsParsed) {
  // The client's buffer is larger than the answer and zero beyond it.
  std::vector<char> buffer = Buffer(kCpuSample + kCpuSample);
  buffer.resize(10000);
  EXPECT_EQ(Show(buffer, static_cast<int32_t>(kCpuSample.size())), " ====== \n" + kCpuLine);
}

TEST(PrintAnswer, RefusedReceiveIsAnEmptyAnswer) {
  const std::vector<char> buffer = Buffer(kCpuSample);
  EXPECT_EQ(Show(buffer, -1), " ====== \n");
  EXPECT_EQ(Show(buffer, -260), " ====== \n");
}

TEST(PrintAnswer, CountBeyondTheBufferStopsAtItsEnd) {
  // A library that claims more than it was offered: the sanitizer builds
  // catch a read past the buffer.
  const std::vector<char> buffer = Buffer(kCpuSample);
  EXPECT_EQ(Show(buffer, static_cast<int32_t>(buffer.size()) + 100), " ====== \n" + kCpuLine);
}

TEST(PrintAnswer, TruncatedAnswerShowsWhatWasDecoded) {
  const std::string wire = kCpuSample + kCpuSample;
  const std::vector<char> buffer = Buffer(wire.substr(0, wire.size() - 4));
  EXPECT_THAT(Show(buffer, static_cast<int32_t>(buffer.size())), StartsWith(" ====== \n" + kCpuLine));
}

}  // namespace
}  // namespace monitor_client
