// The schemas as peers see them: registered names, the error catalogue with
// its aliases, and the bytes on the wire.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enums/action.pb.h"
#include "enums/errors.pb.h"
#include "virt_vm/monitor_virt.pb.h"

namespace {

using google::protobuf::DescriptorPool;

// Takes the length from the list and not from a terminator, so the zero bytes inside an encoded
// double survive; a C string literal would end at the first.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(MonitorVirtSchema, RegistersFilesUnderTheirPaths) {
  // The generated pool knows a file by the path it was compiled under, which is also how importing
  // schemas name it, so moving a schema breaks these lookups.
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  const auto* monitor = pool->FindFileByName("virt_vm/monitor_virt.proto");
  ASSERT_NE(monitor, nullptr);
  ASSERT_NE(pool->FindFileByName("enums/action.proto"), nullptr);
  ASSERT_NE(pool->FindFileByName("enums/errors.proto"), nullptr);
  ASSERT_EQ(monitor->dependency_count(), 2);
  EXPECT_EQ(monitor->dependency(0)->name(), "enums/action.proto");
  EXPECT_EQ(monitor->dependency(1)->name(), "enums/errors.proto");
  EXPECT_EQ(monitor->options().csharp_namespace(), "Protos.Services.MonitorVirt");

  const std::vector<std::string> messages = {"TotalCpuUsage",  "DiskUsage",
                                             "MemoryUsage",    "NetworkUsage",
                                             "MonitorRequest", "MonitorResponse"};
  // Fatal on a mismatch, since the loop indexes descriptors by position, in declaration order.
  ASSERT_EQ(monitor->message_type_count(), static_cast<int>(messages.size()));
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(monitor->message_type(static_cast<int>(i))->name(), messages[i]);
  }
  EXPECT_EQ(monitor->enum_type(0)->name(), "DomainState");
}

TEST(MonitorVirtSchema, FieldNamesAndNumbersAsPeersSpellThem) {
  const struct {
    const char* field;
    int number;
  } kFields[] = {
      {"monitor_virt.MonitorRequest.startTimestamp", 2},
      {"monitor_virt.MonitorRequest.endTimestamp", 3},
      {"monitor_virt.MonitorResponse.cpuUsage", 1},
      {"monitor_virt.MonitorResponse.error_code", 4},
      {"monitor_virt.TotalCpuUsage.cpu_count", 3},
      {"monitor_virt.NetworkUsage.tx_dropped", 9},
  };
  for (const auto& expected : kFields) {
    // The lookup takes the schema's spelling, which the C++ accessors lose: startTimestamp becomes
    // set_starttimestamp, so a change of case alone would still compile.
    const auto* field = DescriptorPool::generated_pool()->FindFieldByName(expected.field);
    ASSERT_NE(field, nullptr) << expected.field;
    EXPECT_EQ(field->number(), expected.number) << expected.field;
    // Without the keyword a singular scalar has no presence: a zero is left out of the bytes.
    // Adding it would put an explicitly set zero on the wire.
    EXPECT_FALSE(field->has_optional_keyword()) << expected.field;
  }
}

TEST(ErrorsCatalogue, RunsAndAliases) {
  const auto* errors = enums::errors::Errors_descriptor();
  // Counts names, not distinct numbers: ERR_OK, ERR_CERT_OK and MONITORING_ERR_OK are three values
  // sharing 0.
  EXPECT_EQ(errors->value_count(), 318);
  const struct {
    const char* name;
    int number;
  } kValues[] = {
      {"ERR_OK", 0},
      {"ERR_CERT_OK", 0},
      {"MONITORING_ERR_OK", 0},
      {"ERR_PARAMETER", 2},
      {"MONITORING_ERR_UNSUPPORTED_DATATYPE", 2},
      {"ERR_MEMORY_LOCK_FAILED", 35},
      {"ERR_OPERATION_DENIED", 37},
      {"ERR_CLIENT_IN_RO_MODE", 66},
      {"ERR_REPEATED_ALARM_CFG", 72},
      {"ERR_NET_TIMEOUT", 260},
      {"ERR_CLNT_PKGINVALID", 320},
      {"ERR_CHS_NOTSERVER", 396},
      {"ERR_SOCK_CLOSED", 528},
      {"ERR_CERT_UNABLE_TO_GET_ISSUER_CERT", 1792},
      {"ERR_CERT_CHAIN_TOO_LONG", 1792},
      {"ERR_CERT_SUBJECT_ISSUER_MISMATCH", 1799},
      {"ERR_DMS_SERVICE_NOT_RUNNING", 1836},
      {"MONITORING_ERR_UNKNOWN", 22},
      {"ERR_REDU_TOO_TAGS", 2816},
      {"ERR_DM_SIG_SIG_MALFORMED_SIGNERS", 2816},
      {"ERR_DM_SIG_CFA_SIG_BLOCK_UNKNOWN_ENTRY_ID", 2834},
      {"ERR_OEM_START", 32768},
      {"ERR_OEM_END", 65535},
  };
  for (const auto& expected : kValues) {
    const auto* value = errors->FindValueByName(expected.name);
    ASSERT_NE(value, nullptr) << expected.name;
    EXPECT_EQ(value->number(), expected.number) << expected.name;
  }
  // The first name declared for a number is the one the runtime prints.
  EXPECT_EQ(enums::errors::Errors_Name(enums::errors::ERR_CERT_OK), "ERR_OK");
}

TEST(MonitorRequestWire, SerializesFieldsInNumberOrder) {
  monitor_virt::MonitorRequest request;
  request.set_action(enums::action::TYPE_QUERY);
  request.set_starttimestamp(1'700'000'000 - 120);
  request.set_endtimestamp(1'700'000'000);
  // A tag is the field number * 8 + wire type, 0 for a varint, so 0x08, 0x10 and 0x18 are fields 1
  // to 3. Varints carry seven bits a byte, lowest first: 0x88 0xe1 gives 8 + 97 * 128 = 12424 and
  // 0x80 0xe2 gives 98 * 128 = 12544, the 120 seconds between the times.
  EXPECT_EQ(request.SerializeAsString(),
            Bytes({0x08, 0x01, 0x10, 0x88, 0xe1, 0xcf, 0xaa, 0x06, 0x18, 0x80, 0xe2, 0xcf,
                   0xaa, 0x06}));
}

TEST(MonitorResponseWire, ParsesUnknownFieldsAndOpenErrorCodes) {
  // One CPU sample {12.5, 42}, an unknown field 9 (varint 7), error_code 4242.
  const std::string wire =
      Bytes({0x0a, 0x0b, 0x09, 0, 0, 0, 0, 0, 0, 0x29, 0x40, 0x10, 0x2a}) +
      Bytes({0x48, 0x07, 0x20, 0x92, 0x21});
  monitor_virt::MonitorResponse response;
  // 0x0b counts the sample's 11 bytes: a tag and eight bytes of double, a tag and 42. Field 9
  // stands before field 4, so the parser must skip it to reach the code, 0x92 0x21 = 18 + 33 * 128
  // = 4242.
  ASSERT_TRUE(response.ParseFromString(wire));
  ASSERT_EQ(response.cpuusage_size(), 1);
  EXPECT_EQ(response.cpuusage(0).cpu_used(), 12.5);
  EXPECT_EQ(response.cpuusage(0).timestamp(), 42u);
  EXPECT_EQ(static_cast<int>(response.error_code()), 4242);
}

TEST(MonitorResponseWire, NegativeZeroIsWrittenAndZeroIsNot) {
  monitor_virt::MemoryUsage sample;
  sample.set_used(0.0);
  EXPECT_EQ(sample.ByteSizeLong(), 0u);
  sample.set_used(-0.0);
  // One tag byte and eight of double: the zero test looks at the bits, and -0.0 has its sign bit
  // set although it compares equal to 0.0.
  EXPECT_EQ(sample.ByteSizeLong(), 9u);
}

}  // namespace
