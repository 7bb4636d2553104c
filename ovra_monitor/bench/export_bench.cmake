# The exporter's scrape time, CPU per scrape and peak memory with 1, 10 and 50
# stand-in devices, beside one `ovra-monitor query` of the same devices. Run
# by hand, not by ctest: build/plain/ovra_monitor/bench/export_bench
if(TARGET ovra_monitor_export_test_support)
  add_executable(export_bench export_bench.cpp)
  ovra_strict_warnings(export_bench)
  target_compile_definitions(export_bench PRIVATE
    "OVRA_MONITOR_PATH=\"$<TARGET_FILE:ovra-monitor>\"")
  target_link_libraries(export_bench PRIVATE
    ovra_monitor_export_test_support ovra_monitor_core ovra_monitor_bench_fleet fmt::fmt)
endif()

# The exporter's memory and request times beside hostile devices whose
# answers are floods of samples, and the stand-in reference. Run by hand:
#   build/plain/ovra_monitor/bench/export_hostile_devices_bench [seconds per row]
if(TARGET ovra_monitor_export_test_support)
  add_executable(export_hostile_devices_bench hostile_devices_bench.cpp)
  ovra_strict_warnings(export_hostile_devices_bench)
  target_link_libraries(export_hostile_devices_bench PRIVATE ovra_monitor_export_test_support
    ovra_monitor_export fmt::fmt)
endif()
