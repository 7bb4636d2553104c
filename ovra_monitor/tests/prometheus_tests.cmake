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
