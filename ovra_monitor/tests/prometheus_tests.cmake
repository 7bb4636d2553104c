# The shipped rules for Prometheus, checked and unit-tested by Debian's
# promtool (installed with prometheus by scripts/install-deps.sh). They do
# not depend on the build's flavour, so the plain one runs them.
if(NOT OVRA_SANITIZE)
  find_program(PROMTOOL_EXECUTABLE promtool REQUIRED)
  set(ovra_rules_dir "${PROJECT_SOURCE_DIR}/ovra_monitor/prometheus")
  add_test(NAME OvraRules.Check
    COMMAND "${PROMTOOL_EXECUTABLE}" check rules "${ovra_rules_dir}/ovra-rules.yml")
  add_test(NAME OvraRules.Test
    COMMAND "${PROMTOOL_EXECUTABLE}" test rules "${ovra_rules_dir}/ovra-rules-test.yml")
endif()

# The exporter with Debian's Prometheus and Alertmanager as operators run
# them: service discovery, sharding with federation, alerts delivered. Slow
# (real servers, each test some 10 to 30 s), so in the plain build only.
if(NOT OVRA_SANITIZE AND TARGET ovra_monitor_prometheus_process)
  # The test's webhook receiver: cpp-httplib, found in export_tests.cmake.
  add_executable(ovra_monitor_prometheus_operations_test prometheus_operations_test.cpp)
  ovra_strict_warnings(ovra_monitor_prometheus_operations_test)
  target_compile_definitions(ovra_monitor_prometheus_operations_test PRIVATE
    "PROMTOOL_PATH=\"${PROMTOOL_EXECUTABLE}\""
    "OVRA_RULES_PATH=\"${ovra_rules_dir}/ovra-rules.yml\"")
  target_link_libraries(ovra_monitor_prometheus_operations_test PRIVATE
    ovra_monitor_prometheus_process PkgConfig::CPP_HTTPLIB nlohmann_json::nlohmann_json
    GTest::gmock_main)
  gtest_discover_tests(ovra_monitor_prometheus_operations_test
    PROPERTIES TIMEOUT 180 LABELS integration)
endif()
