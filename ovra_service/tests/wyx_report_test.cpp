// Every failure report of the wrapper, one row per reporting site: a refusal
// writes exactly one record with the row's level, tag, file, line and message
// and returns the refusing verdict; an acceptance writes nothing, looks up no
// error text and returns the accepting verdict.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "libwyx_recording_fake.h"
#include "log_capture.h"
#include "wyx/wyx_client.h"

namespace tallix::ovra_service {
namespace {

using test_support::CaptureStdout;
using test_support::LogRecord;
using test_support::ParseLogRecords;
using test_support::SourceStatement;

// These paths must match what the records carry, and SourceStatement opens the file by the same
// path. Moving a source file means changing them here.
constexpr char kWyxFile[] = "ovra_service/src/wyx/wyx.cpp";
constexpr char kClientFile[] = "ovra_service/src/wyx/wyx_client.cpp";

void OnSubscription(uint32_t, uint32_t, const char*, const char*, uint32_t,
                    void*) {}
void OnScan(_WyxDevice, void*) {}

// An operation on a fresh client; returns its verdict, if it has one.
using Operation = std::function<std::optional<int64_t>(WyxClient&)>;

// One row holds the answer to script, the record expected from a refusal and the verdicts expected
// from both answers. Each row is run twice, once with `refusal` and once with `acceptance`.
struct ReportCase {
  const char* name;
  const char* function;  // the library function whose answer is scripted
  // What counts as a refusal depends on the function. Most of them accept with 0, but
  // libwyx_reconnect refuses with 0, and libwyx_sync_send accepts only positive answers.
  int64_t refusal;
  int64_t acceptance;
  const char* level;
  // Must match the literal in the source exactly, since the test also searches the reporting
  // statement for it.
  const char* tag;
  const char* file;
  const char* message;
  bool looks_up_text;  // whether a refusal asks the library for its text
  Operation operation;
  // Empty for operations that return nothing. A bool verdict is stored as 0 or 1, a byte count or
  // code as it is.
  std::optional<int64_t> refused_verdict;
  std::optional<int64_t> accepted_verdict;
};

// GoogleTest finds this function by argument-dependent lookup. Without it, a failing row would be
// printed as raw bytes instead of its name.
void PrintTo(const ReportCase& row, std::ostream* out) { *out << row.name; }

// For the constructor's row: its report is written before any operation runs.
std::optional<int64_t> Nothing(WyxClient&) { return std::nullopt; }

// A release reaches the library only when there is an instance, so one is created first. After a
// refusal the destructor releases again, but the script is used up by then, so the row still
// yields one record.
std::optional<int64_t> CreateAndRelease(WyxClient& client) {
  std::shared_ptr<_WyxDeviceId> id = client.GetRemoteDeviceId("127.0.0.1", 1);
  client.CreateInstance(id, Wyx::TransferType::kDefault);
  return client.ReleaseInstance();
}

// A static inside the function is built on first use, so the rows exist when the suite below asks
// for them, whatever the order of static initialisation.
const std::vector<ReportCase>& Cases() {
  static const std::vector<ReportCase> cases = {
      {"CreateDeviceId", "libwyx_makeWyxDeviceId", 2, 0, "ERROR",
       "ovra.service.wyx.CreateDeviceId [libwyx_makeWyxDeviceId] Error",
       kWyxFile, "Please check, Error code is [2],ErrMsg is [bad parameter]",
       true, [](WyxClient& c) { c.CreateDeviceId("dev-1"); return std::nullopt; },
       std::nullopt, std::nullopt},
      {"CreateDeviceAddr", "libwyx_makeWyxDeviceAddr", 2, 0, "ERROR",
       "ovra.service.wyx.CreateDeviceAddr [libwyx_makeWyxDeviceAddr] Error",
       kWyxFile, "Please check, Error code is [2],ErrMsg is [bad parameter]",
       true,
       [](WyxClient& c) { c.CreateDeviceAddr("10.0.0.1", 80); return std::nullopt; },
       std::nullopt, std::nullopt},
      {"GetLocalDeviceId", "libwyx_getLocalWyxDeviceId", 3, 0, "ERROR",
       "ovra.service.wyx.GetLocalDeviceId [libwyx_getLocalWyxDeviceId] Error",
       kWyxFile, "Please check, Error code is [3],ErrMsg is [not initialised]",
       true, [](WyxClient& c) { c.GetLocalDeviceId(); return std::nullopt; },
       std::nullopt, std::nullopt},
      {"GetRemoteDeviceId", "libwyx_getRemoteWyxDeviceId", 260, 0, "ERROR",
       "ovra.service.wyx.GetRemoteDeviceId [libwyx_getRemoteWyxDeviceId] Error",
       kWyxFile, "Please check, Error code is [260],ErrMsg is [net time-out]",
       true,
       [](WyxClient& c) { c.GetRemoteDeviceId("127.0.0.1", 1000); return std::nullopt; },
       std::nullopt, std::nullopt},
      {"Constructor", "libwyx_init", 3, 0, "FATAL",
       "ovra.service.wyx.constructor [libwyx_init] failed", kClientFile,
       "Pleast check , Error code is [3],ErrMsg is [not initialised]", true,
       Nothing, std::nullopt, std::nullopt},
      {"ReleaseInstance", "libwyx_releaseInstance", 18, 0, "ERROR",
       "ovra.service.wyx.ReleaseInstance [libwyx_releaseInstance] Error",
       kClientFile, "Please check, Error code is [18],ErrMsg is [bad handle]",
       true, CreateAndRelease, 0, 1},
      {"SyncSendZero", "libwyx_sync_send", 0, 1, "ERROR",
       "ovra.service.wyx.SyncSend [libwyx_sync_send] Error", kClientFile,
       "Please check, Error code is [0],ErrMsg is [no error]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // A send that answers 0 counts as a failure, and the 0 is returned to the caller as it
         // came. The accepting answer 1 is the smallest success.
         return c.SyncSend(WyxData{0x301, 5, "request"}, 1000);
       },
       0, 1},
      {"SyncSendNegative", "libwyx_sync_send", -260, 14, "ERROR",
       "ovra.service.wyx.SyncSend [libwyx_sync_send] Error", kClientFile,
       "Please check, Error code is [-260],ErrMsg is [Unknown error]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // The negative answer is looked up with its sign. Code 260 has a text but -260 has none,
         // so the expected "Unknown error" would turn into "net time-out" if the sign were
         // dropped.
         return c.SyncSend(WyxData{0x301, 5, "request"}, 1000);
       },
       -260, 14},
      {"SyncRecv", "libwyx_sync_recv", -1, 0, "ERROR",
       "ovra.service.wyx.SyncRecv [libwyx_sync_recv] Error", kClientFile,
       "Please check, Error code is [-1],ErrMsg is [Unknown error]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // Unlike a send, a reception that answers 0 is accepted: no data is not an error. Only
         // the negative answer is reported.
         std::vector<char> buffer(16);
         return c.SyncRecv(buffer, 1000);
       },
       -1, 0},
      {"RegisterScanEvent", "libwyx_registerWyxScanEvent", 38, 0, "ERROR",
       "ovra.service.wyx.RegisterScanEvent [libwyx_registerWyxScanEvent] Error",
       kWyxFile, "please check, Error code is [38],ErrMsg is [device error]",
       true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // The library's 0 becomes true here, so the accepting answer 0 pairs with verdict 1, and
         // 38 with verdict 0.
         return c.RegisterScanEvent(OnScan, nullptr);
       },
       0, 1},
      {"StartScan", "libwyx_startWyxScan", 38, 0, "ERROR",
       "ovra.service.wyx.StartScan [libwyx_startWyxScan] Error", kWyxFile,
       "please check, Error code is [38],ErrMsg is [device error]", true,
       [](WyxClient& c) { c.StartScan(); return std::nullopt; }, std::nullopt,
       std::nullopt},
      {"StopScan", "libwyx_stopWyxScan", 5, 0, "ERROR",
       "ovra.service.wyx.StopScan [libwyx_stopWyxScan] Error", kWyxFile,
       "please check, Error code is [5],ErrMsg is [Unknown error]", true,
       [](WyxClient& c) { c.StopScan(); return std::nullopt; }, std::nullopt,
       std::nullopt},
      {"AutoReConnectDelaySet", "libwyx_reconnect_delay_set", 2, 0, "ERROR",
       "ovra.service.wyx.AutoReConnectDelaySet [libwyx_reconnect_delay_set] Error",
       kClientFile, "Please check, Error code is [2],ErrMsg is [bad parameter]",
       true, [](WyxClient& c) { c.AutoReConnectDelaySet(500); return std::nullopt; },
       std::nullopt, std::nullopt},
      {"ReConnect", "libwyx_reconnect", 0, 1, "ERROR",
       "ovra.service.wyx.ReConnect [libwyx_reconnect] Error", kClientFile,
       "Please check, Error code is [false]", false,
       [](WyxClient& c) -> std::optional<int64_t> { return c.ReConnect(3); },
       0, 1},
      {"Publish", "libwyx_publish", 260, 0, "ERROR",
       "ovra.service.wyx.Publish [libwyx_publish] Error", kClientFile,
       "Please check, Error code is [260],ErrMsg is [net time-out]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // The positive code 260 turns into false. The caller learns the code only from the log
         // record.
         return c.Publish("news", WyxData{1, 2, "x"});
       },
       0, 1},
      {"SetSubscribeCallbackFn", "libwyx_loop_start", 59, 0, "ERROR",
       "ovra.service.wyx.LoopStop [libwyx_loop_start] Error", kClientFile,
       "Please check, Error code is [59],ErrMsg is [invalid state]", true,
       [](WyxClient& c) {
         // The setter returns nothing, so a refused start shows only in the log record.
         c.SetSubscribeCallbackFn(OnSubscription);
         return std::nullopt;
       },
       std::nullopt, std::nullopt},
      {"Subscribe", "libwyx_subscribe", 16, 0, "ERROR",
       "ovra.service.wyx.Subscribe [libwyx_subscribe] Error", kClientFile,
       "Please check, Error code is [16],ErrMsg is [duplicate]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // No callback has been set on this fresh client, and the library is asked all the same.
         return c.Subscribe("news", nullptr);
       },
       0, 1},
      {"UnsubscribeFirstStep", "libwyx_unsubscribe", 13, 0, "ERROR",
       "ovra.service.wyx.Unsubscribe [libwyx_unsubscribe] Error", kClientFile,
       "Please check, Error code is [13],ErrMsg is [no object]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // The refusal comes from the first of two library calls. The second must not add a record
         // of its own.
         return c.Unsubscribe("news");
       },
       0, 1},
      {"UnsubscribeSecondStep", "libwyx_loop_stop", 59, 0, "ERROR",
       "ovra.service.wyx.Unsubscribe [libwyx_loop_stop] Error", kClientFile,
       "Please check, Error code is [59],ErrMsg is [invalid state]", true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // The unscripted first step succeeds, so the refusal comes from stopping the loop. The
         // verdict is the same as in the row above; only the tag tells which step failed.
         return c.Unsubscribe("news");
       },
       0, 1},
      {"RegisterRouterEvent", "libwyx__registerRouterEvent", 16, 0, "ERROR",
       "ovra.service.wyx.RegisterRouterEvent [libwyx_registerRouterEvent] Error",
       kClientFile, "Please check, Error code is [16],ErrMsg is [duplicate]",
       true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // The scripted name has two underscores after the prefix and the tag has one, so neither
         // column can be derived from the other.
         return c.RegisterRouterEvent(7, nullptr);
       },
       0, 1},
      {"UnregisterRouterEvent", "libwyx__unregisterRouterEvent", 13, 0, "ERROR",
       "ovra.service.wyx.UnregisterRouterEvent [libwyx_unregisterRouterEvent] Error",
       kClientFile, "Please check, Error code is [13],ErrMsg is [no object]",
       true,
       [](WyxClient& c) -> std::optional<int64_t> {
         // Nothing was registered for 7 beforehand. The client keeps no check of its own and
         // leaves the answer to the library.
         return c.UnregisterRouterEvent(7);
       },
       0, 1},
  };
  return cases;
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {
 protected:
  // Texts must be set again for every test because Reset comes first. Codes without a text here,
  // such as 5, -1 and -260, produce the "Unknown error" that their rows expect.
  void SetUp() override {
    libwyx_fake::Reset();
    libwyx_fake::SetErrorText(0, "no error");
    libwyx_fake::SetErrorText(2, "bad parameter");
    libwyx_fake::SetErrorText(3, "not initialised");
    libwyx_fake::SetErrorText(13, "no object");
    libwyx_fake::SetErrorText(16, "duplicate");
    libwyx_fake::SetErrorText(18, "bad handle");
    libwyx_fake::SetErrorText(38, "device error");
    libwyx_fake::SetErrorText(59, "invalid state");
    libwyx_fake::SetErrorText(260, "net time-out");
  }

  // Runs the row's operation on a fresh client that is destroyed afterwards,
  // with the row's function answering `result`; returns the records written.
  std::vector<LogRecord> Run(int64_t result, std::optional<int64_t>& verdict,
                             std::string& output) {
    const ReportCase& row = GetParam();
    // Scripted before the client exists, because in the constructor's row the call to answer is
    // made during construction.
    libwyx_fake::ScriptResult(row.function, result);
    // The client lives inside the capture, so records from its constructor and destructor count as
    // well. The verdict leaves through the reference because the captured action returns nothing.
    output = CaptureStdout([&] {
      WyxClient client(WyxClientParam{nullptr, nullptr, 504});
      verdict = row.operation(client);
    });
    return ParseLogRecords(output);
  }
};

TEST_P(ReportTest, RefusalWritesOneRecord) {
  const ReportCase& row = GetParam();
  std::optional<int64_t> verdict;
  std::string output;
  const std::vector<LogRecord> records = Run(row.refusal, verdict, output);

  // An ASSERT, because front() needs a record to exist. On failure the raw output shows what was
  // written instead.
  ASSERT_EQ(records.size(), 1u) << output;
  const LogRecord& record = records.front();
  EXPECT_EQ(record.level, row.level);
  EXPECT_EQ(record.tag, row.tag);
  EXPECT_EQ(record.file, row.file);
  EXPECT_EQ(record.message, row.message);
  // The line is the reporting statement's, and that statement names the tag.
  const std::string statement = SourceStatement(record.file, record.line);
  // The recorded line must be the one on which the reporting statement starts, and __LINE__ must
  // stand on that same line. Splitting the statement so that __LINE__ moves down breaks this
  // check.
  EXPECT_NE(statement.substr(0, statement.find('\n')).find("__LINE__"),
            std::string::npos)
      << record.file << ":" << record.line << " is not a reporting statement";
  // The quotes make this a search for the whole literal, so the tag must stand unbroken in the
  // source and cannot be joined from pieces.
  EXPECT_NE(statement.find('"' + std::string(row.tag) + '"'), std::string::npos)
      << statement;

  // For operations without a verdict both sides are empty, and empty optionals compare equal.
  EXPECT_EQ(verdict, row.refused_verdict);
  const std::vector<libwyx_fake::Call> lookups =
      libwyx_fake::CallsTo("libwyxcmp_strerror");
  if (row.looks_up_text) {
    ASSERT_EQ(lookups.size(), 1u);
    // The text must be looked up for the very code that was refused, and only once.
    EXPECT_EQ(lookups.front().code, row.refusal);
  } else {
    // The ReConnect row: its answer is a plain yes or no, so there is no code to look up and the
    // message says only "false".
    EXPECT_TRUE(lookups.empty());
  }
}

// The client is also destroyed inside the capture, so a destructor that logs after a successful
// operation would fail here.
TEST_P(ReportTest, AcceptanceWritesNothing) {
  const ReportCase& row = GetParam();
  std::optional<int64_t> verdict;
  std::string output;
  const std::vector<LogRecord> records = Run(row.acceptance, verdict, output);

  EXPECT_TRUE(records.empty()) << output;
  EXPECT_EQ(verdict, row.accepted_verdict);
  EXPECT_TRUE(libwyx_fake::CallsTo("libwyxcmp_strerror").empty());
}

// Every row runs through both tests above. A new reporting site needs only a new row in Cases(),
// plus a text in SetUp if its code has none yet.
INSTANTIATE_TEST_SUITE_P(
    EveryReportingSite, ReportTest, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<ReportCase>& info) {
      // GoogleTest builds test names from this, so row names must be unique and hold only letters,
      // digits and underscores.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tallix::ovra_service
