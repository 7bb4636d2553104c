# The exporter's parts: its metrics text, devices file and listen address.
add_executable(ovra_monitor_export_test export_config_test.cpp export_metrics_test.cpp)
ovra_strict_warnings(ovra_monitor_export_test)
target_link_libraries(ovra_monitor_export_test PRIVATE ovra_monitor_export GTest::gmock_main)
gtest_discover_tests(ovra_monitor_export_test)
