# The exporter's parts: its metrics text, devices file, listen address, web
# configuration (openssl makes its certificates), what it keeps of an answer,
# what a probe takes from its request, how the live page shows devices and
# how many requests the worker pool takes.
add_executable(ovra_monitor_export_test export_bounded_task_queue_test.cpp export_config_test.cpp
  export_live_page_test.cpp export_metrics_test.cpp export_probe_test.cpp
  export_scrape_report_test.cpp export_web_config_test.cpp)
ovra_strict_warnings(ovra_monitor_export_test)
find_package(ZLIB REQUIRED)
target_link_libraries(ovra_monitor_export_test PRIVATE ovra_monitor_export device_transport
  ovra_testing nlohmann_json::nlohmann_json ZLIB::ZLIB GTest::gmock_main)
gtest_discover_tests(ovra_monitor_export_test)

# The exporter as a process against stand-in devices, and beside the real
# Prometheus server. Built with the stand-in device only.
if(TARGET monitor-device)
  find_package(nlohmann_json 3.11 REQUIRED)
  add_library(ovra_monitor_export_test_support STATIC export_test_support.cpp)
  ovra_strict_warnings(ovra_monitor_export_test_support)
  target_include_directories(ovra_monitor_export_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(ovra_monitor_export_test_support PRIVATE
    "OVRA_MONITOR_PATH=\"$<TARGET_FILE:ovra-monitor>\""
    "MONITOR_DEVICE_PATH=\"$<TARGET_FILE:monitor-device>\""
    "FLOODING_DEVICE_PATH=\"$<TARGET_FILE:flooding-device>\"")
  target_link_libraries(ovra_monitor_export_test_support
    PUBLIC ovra_testing Threads::Threads)
  add_dependencies(ovra_monitor_export_test_support ovra-monitor monitor-device flooding-device)

  # Debian's cpp-httplib (with OpenSSL) is the tests' HTTPS client, and the
  # webhook receiver of the Prometheus tests.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(ovra_monitor_export_process_test export_kept_connections_test.cpp
    export_log_process_test.cpp export_process_test.cpp export_web_reload_test.cpp)
  ovra_strict_warnings(ovra_monitor_export_process_test)
  target_compile_definitions(ovra_monitor_export_process_test PRIVATE
    "OVRA_MONITOR_PATH=\"$<TARGET_FILE:ovra-monitor>\"")
  target_link_libraries(ovra_monitor_export_process_test PRIVATE
    ovra_monitor_export_test_support ovra_monitor_core device_transport
    PkgConfig::CPP_HTTPLIB nlohmann_json::nlohmann_json GTest::gmock_main)
  gtest_discover_tests(ovra_monitor_export_process_test PROPERTIES TIMEOUT 120 LABELS integration)

  # Hostile clients and devices. The floods (15 s) run only in the plain build, where
  # their figures mean something and sanitizers do not slow the machine.
  add_executable(ovra_monitor_export_hostile_test export_hostile_clients_test.cpp
    export_hostile_devices_test.cpp)
  ovra_strict_warnings(ovra_monitor_export_hostile_test)
  target_compile_definitions(ovra_monitor_export_hostile_test PRIVATE
    "OVRA_MONITOR_PATH=\"$<TARGET_FILE:ovra-monitor>\"")
  if(NOT OVRA_SANITIZE)
    target_compile_definitions(ovra_monitor_export_hostile_test PRIVATE OVRA_RUN_FLOODS)
  endif()
  target_link_libraries(ovra_monitor_export_hostile_test PRIVATE
    ovra_monitor_export_test_support nlohmann_json::nlohmann_json GTest::gmock_main)
  # RUN_SERIAL: its bound of 100 ms beyond a quiet scrape means nothing beside
  # another heavy test on two cores.
  gtest_discover_tests(ovra_monitor_export_hostile_test
    PROPERTIES TIMEOUT 120 LABELS integration RUN_SERIAL TRUE)

  # Debian's prometheus server, alertmanager and victoria-metrics, installed by
  # scripts/install-deps.sh.
  find_program(PROMETHEUS_EXECUTABLE prometheus REQUIRED)
  find_program(ALERTMANAGER_EXECUTABLE prometheus-alertmanager REQUIRED)
  find_program(VICTORIA_METRICS_EXECUTABLE victoria-metrics REQUIRED)
  add_library(ovra_monitor_prometheus_process STATIC prometheus_process.cpp)
  ovra_strict_warnings(ovra_monitor_prometheus_process)
  target_compile_definitions(ovra_monitor_prometheus_process PRIVATE
    "PROMETHEUS_PATH=\"${PROMETHEUS_EXECUTABLE}\""
    "ALERTMANAGER_PATH=\"${ALERTMANAGER_EXECUTABLE}\""
    "VICTORIA_METRICS_PATH=\"${VICTORIA_METRICS_EXECUTABLE}\"")
  target_link_libraries(ovra_monitor_prometheus_process
    PUBLIC ovra_monitor_export_test_support PRIVATE nlohmann_json::nlohmann_json)

  add_executable(ovra_monitor_export_prometheus_test export_prometheus_test.cpp
    export_tls_prometheus_test.cpp)
  ovra_strict_warnings(ovra_monitor_export_prometheus_test)
  target_link_libraries(ovra_monitor_export_prometheus_test PRIVATE
    ovra_monitor_prometheus_process GTest::gmock_main)
  gtest_discover_tests(ovra_monitor_export_prometheus_test
    PROPERTIES TIMEOUT 180 LABELS integration)

  # The live page in Debian's headless chromium, driven by chromium-driver;
  # slow to start, so in the plain build only. The screenshot lands beside
  # the test's output.
  if(NOT OVRA_SANITIZE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    find_program(CHROMEDRIVER_EXECUTABLE chromedriver REQUIRED)
    add_test(NAME ExportBrowser.LivePage
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/live_page_browser_test.py"
        "$<TARGET_FILE:ovra-monitor>" "$<TARGET_FILE:monitor-device>"
        "$<TARGET_FILE:flooding-device>" "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(ExportBrowser.LivePage PROPERTIES TIMEOUT 180 LABELS integration)
  endif()
endif()
