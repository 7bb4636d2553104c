/*
 * Checks the serialized answers to monitoring queries by parsing them back and comparing
 * timestamps, values and sizes. Helpers build rounds and requests from a few numbers, the fixture
 * holds a history that tests fill with one round per second, and CommonStamps() reduces a response
 * to the rounds it covers. The later tests limit the answer size to see which rounds are dropped
 * and what is logged, and the last one serializes single rounds without a history.
 */
#include "monitor/monitor_answer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enums/action.pb.h"
#include "enums/errors.pb.h"
#include "logger/vog.h"
#include "testing/stdout_capture.h"
#include "virt_vm/monitor_virt.pb.h"

namespace ovra_device {
namespace {

using monitor_virt::MonitorResponse;

constexpr size_t kMaxAnswer = 10000;

// A full round whose values are derived from its time, so that each sample
// shows which round it came from.
SamplingRound FullRound(uint64_t timestamp) {
  SamplingRound round;
  round.timestamp = timestamp;
  // Percentages run from 12.5 to 61.5 and repeat every 50 seconds, so the CPU value stays in range
  // for a timestamp of any size; the memory and disk values carry the full timestamp.
  round.cpu = CpuSample{12.5 + static_cast<double>(timestamp % 50), 2};
  round.memory = MemorySample{1e9 + static_cast<double>(timestamp), 8e9};
  round.disk = DiskSample{3e10 + static_cast<double>(timestamp), 1e11};
  return round;
}

// Takes a plain int so that a test can also send an action number that the enum does not define.
std::string Request(int action, uint64_t start, uint64_t end) {
  monitor_virt::MonitorRequest request;
  request.set_action(static_cast<enums::action::ActionType>(action));
  request.set_starttimestamp(start);
  request.set_endtimestamp(end);
  return request.SerializeAsString();
}

std::string Query(uint64_t start, uint64_t end) {
  return Request(enums::action::TYPE_QUERY, start, end);
}

MonitorResponse Parse(const std::string& answer) {
  MonitorResponse response;
  EXPECT_TRUE(response.ParseFromString(answer));
  return response;
}

int SampleCount(const MonitorResponse& response) {
  return response.cpuusage_size() + response.memoryusage_size() + response.diskusage_size();
}

// The timestamps of each list must be the same rounds, in the same order.
std::vector<uint64_t> CommonStamps(const MonitorResponse& response) {
  std::vector<uint64_t> cpu;
  std::vector<uint64_t> memory;
  std::vector<uint64_t> disk;
  for (const auto& s : response.cpuusage()) cpu.push_back(s.timestamp());
  for (const auto& s : response.memoryusage()) memory.push_back(s.timestamp());
  for (const auto& s : response.diskusage()) disk.push_back(s.timestamp());
  // The comparisons expect every answered round to have all three kinds, so a response with
  // partial rounds must be checked list by list.
  EXPECT_EQ(cpu, memory);
  EXPECT_EQ(cpu, disk);
  return cpu;
}

class MonitorAnswerTest : public ::testing::Test {
 protected:
  // An hour is longer than the span of rounds that a test adds, under 600 seconds at the longest,
  // so none is lost by age.
  MonitorAnswerTest() : history_(std::chrono::seconds(3600)) {}

  void AddRounds(uint64_t first, uint64_t count) {
    for (uint64_t stamp = first; stamp < first + count; ++stamp) history_.Add(FullRound(stamp));
  }

  SampleHistory history_;
};

TEST_F(MonitorAnswerTest, QueryAnswersTheWindowOldestFirstWithEveryField) {
  SamplingRound first;  // the round before the first CPU interval
  first.timestamp = 999;
  first.memory = MemorySample{100, 200};
  first.disk = DiskSample{300, 400};
  history_.Add(first);
  AddRounds(1000, 5);

  // The window covers 999 to 1002 inclusive, four of the six stored rounds. The round at 999 has
  // no CPU sample, so the CPU list has three entries and its entry i belongs with entry i + 1 of
  // the other two lists.
  const MonitorResponse response =
      Parse(AnswerMonitorRequest(Query(999, 1002), history_, kMaxAnswer));
  EXPECT_EQ(response.error_code(), enums::errors::ERR_OK);
  ASSERT_EQ(response.cpuusage_size(), 3);
  ASSERT_EQ(response.memoryusage_size(), 4);
  ASSERT_EQ(response.diskusage_size(), 4);
  for (int i = 0; i < 3; ++i) {
    const uint64_t stamp = 1000 + static_cast<uint64_t>(i);
    const SamplingRound expected = FullRound(stamp);
    const auto& cpu = response.cpuusage(i);
    EXPECT_EQ(cpu.timestamp(), stamp);
    EXPECT_EQ(cpu.cpu_used(), expected.cpu->percent);
    EXPECT_EQ(cpu.cpu_count(), 2);
    const auto& memory = response.memoryusage(i + 1);
    EXPECT_EQ(memory.timestamp(), stamp);
    EXPECT_EQ(memory.used(), expected.memory->used_bytes);
    EXPECT_EQ(memory.total(), expected.memory->total_bytes);
    const auto& disk = response.diskusage(i + 1);
    EXPECT_EQ(disk.timestamp(), stamp);
    EXPECT_EQ(disk.allocation(), expected.disk->used_bytes);
    EXPECT_EQ(disk.capacity(), expected.disk->capacity_bytes);
  }
  EXPECT_EQ(response.memoryusage(0).timestamp(), 999u);
  EXPECT_EQ(response.diskusage(0).allocation(), 300);
  EXPECT_EQ(response.diskusage(0).capacity(), 400);
}

TEST_F(MonitorAnswerTest, EmptyWindowIsAnEmptySuccessfulAnswer) {
  // Success without samples serializes to no bytes at all, because a message whose fields all have
  // their defaults is empty; parsing it back gives ERR_OK.
  EXPECT_EQ(AnswerMonitorRequest(Query(0, 5000), history_, kMaxAnswer), "");
  AddRounds(1000, 5);
  EXPECT_EQ(AnswerMonitorRequest(Query(2000, 3000), history_, kMaxAnswer), "");
}

TEST_F(MonitorAnswerTest, RefusedRequestsCarryOnlyTheirErrorCode) {
  AddRounds(1000, 5);
  // The raw byte cases pass their length explicitly: a string built from a plain literal ends at
  // the first zero byte, and one of them starts with one.
  const struct {
    const char* name;
    std::string request;
    enums::errors::Errors error;
  } cases[] = {
      {"start after end", Query(1003, 1002), enums::errors::ERR_PARAMETER},
      {"empty request (action unknown)", "", enums::errors::ERR_NOT_SUPPORTED},
      {"TYPE_SET", Request(enums::action::TYPE_SET, 0, 5000), enums::errors::ERR_NOT_SUPPORTED},
      {"action outside the enum", Request(99, 0, 5000), enums::errors::ERR_NOT_SUPPORTED},
      {"truncated varint", std::string("\x08\x01\x10\xff", 4), enums::errors::ERR_INVALID_ENCODING},
      {"length beyond the end", std::string("\x0a\x05\x01", 3),
       enums::errors::ERR_INVALID_ENCODING},
      {"field number zero", std::string("\x00\x01", 2), enums::errors::ERR_INVALID_ENCODING},
      {"end-group without start", std::string("\x0c", 1), enums::errors::ERR_INVALID_ENCODING},
  };
  for (const auto& c : cases) {
    const std::string answer = AnswerMonitorRequest(c.request, history_, kMaxAnswer);
    const MonitorResponse response = Parse(answer);
    EXPECT_EQ(response.error_code(), c.error) << c.name;
    EXPECT_EQ(SampleCount(response), 0) << c.name;
    // One field takes a byte for its key and a byte for its value, so this size leaves no room for
    // anything else.
    EXPECT_EQ(answer.size(), 2u) << c.name;
  }
}

TEST_F(MonitorAnswerTest, UnknownFieldsInAQueryAreIgnored) {
  AddRounds(1000, 2);
  // Fields of a serialized message can simply be appended, so the extra bytes keep the query
  // valid.
  const std::string request = Query(1000, 1001) + std::string("\x28\x07", 2);  // field 5 = 7
  const MonitorResponse response = Parse(AnswerMonitorRequest(request, history_, kMaxAnswer));
  EXPECT_EQ(response.error_code(), enums::errors::ERR_OK);
  EXPECT_EQ(response.cpuusage_size(), 2);
}

TEST_F(MonitorAnswerTest, OversizedAnswerDropsWholeOldestRoundsAndSaysSo) {
  AddRounds(10000, 600);
  // The widest possible window selects all 600 rounds, so what is missing from the answer was
  // dropped for size alone.
  const std::string all = Query(0, UINT64_MAX);

  // Records logged earlier belong to the output before the capture.
  vog::Vogger::Flush();
  ovra_testing::StdoutCapture capture(&vog::Vogger::Flush);
  const std::string answer = AnswerMonitorRequest(all, history_, kMaxAnswer);
  const std::string log = capture.Finish();

  ASSERT_LE(answer.size(), kMaxAnswer);
  const MonitorResponse response = Parse(answer);
  const std::vector<uint64_t> stamps = CommonStamps(response);
  ASSERT_FALSE(stamps.empty());
  // The newest rounds, without a gap, up to the newest one.
  EXPECT_EQ(stamps.back(), 10599u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], stamps[i - 1] + 1);

  // Not one round more would have fitted.
  SampleHistory one_more(std::chrono::seconds(3600));
  // Rebuilds the answered rounds plus the one just before them. Without a limit their answer must
  // exceed kMaxAnswer, which proves that dropping stopped as early as it could.
  for (uint64_t stamp = stamps.front() - 1; stamp <= stamps.back(); ++stamp) {
    one_more.Add(FullRound(stamp));
  }
  EXPECT_GT(AnswerMonitorRequest(all, one_more, SIZE_MAX).size(), kMaxAnswer);

  const size_t dropped = 600 - stamps.size();
  EXPECT_NE(log.find("dropped the " + std::to_string(dropped) + " oldest samplings (" +
                     std::to_string(3 * dropped) + " samples)"),
            std::string::npos)
      << log;
}

TEST_F(MonitorAnswerTest, LimitBoundsEveryAnswerSize) {
  AddRounds(1000, 40);
  const std::string all = Query(0, UINT64_MAX);
  const size_t full = AnswerMonitorRequest(all, history_, SIZE_MAX).size();
  // full - 1 is the largest limit that forces a drop and full the smallest that must not; the
  // small limits may leave no round at all, which is why an empty list is accepted.
  for (size_t limit : {size_t{0}, size_t{10}, size_t{71}, size_t{500}, full - 1, full}) {
    const std::string answer = AnswerMonitorRequest(all, history_, limit);
    EXPECT_LE(answer.size(), limit);
    const std::vector<uint64_t> stamps = CommonStamps(Parse(answer));
    if (!stamps.empty()) {
      EXPECT_EQ(stamps.back(), 1039u) << limit;
    }
  }
  // The limit is inclusive: an answer of exactly that size keeps all 40 rounds.
  EXPECT_EQ(CommonStamps(Parse(AnswerMonitorRequest(all, history_, full))).size(), 40u);
}

TEST_F(MonitorAnswerTest, AnswerThatFitsLogsNothing) {
  AddRounds(1000, 3);
  // Records logged earlier belong to the output before the capture.
  vog::Vogger::Flush();
  ovra_testing::StdoutCapture capture(&vog::Vogger::Flush);
  AnswerMonitorRequest(Query(0, UINT64_MAX), history_, kMaxAnswer);
  EXPECT_EQ(capture.Finish(), "");
}

TEST(SerializeRoundTest, HoldsOneSampleOfEachKindTheRoundHas) {
  MonitorResponse full = Parse(SerializeRound(FullRound(77)));
  // One common stamp shows that each of the three lists holds exactly one sample, from this round.
  EXPECT_EQ(CommonStamps(full), std::vector<uint64_t>{77});

  SamplingRound memory_only;
  memory_only.timestamp = 5;
  memory_only.memory = MemorySample{1, 2};
  const MonitorResponse partial = Parse(SerializeRound(memory_only));
  EXPECT_EQ(partial.cpuusage_size(), 0);
  EXPECT_EQ(partial.diskusage_size(), 0);
  ASSERT_EQ(partial.memoryusage_size(), 1);
  EXPECT_EQ(partial.memoryusage(0).total(), 2);
}

}  // namespace
}  // namespace ovra_device
