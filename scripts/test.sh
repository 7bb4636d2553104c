#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a plain Release
# build, one under AddressSanitizer + UndefinedBehaviorSanitizer (with the fuzz
# run) and one under ThreadSanitizer, each with warnings as errors (see
# scripts/build.sh). Name flavours to run only those: scripts/test.sh plain
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=(plain asan tsan)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt}

for flavour in "${flavours[@]}"; do
  echo "=== $flavour: build"
  "$root/scripts/build.sh" "$flavour"
  echo "=== $flavour: test"
  ctest --test-dir "$root/build/$flavour" --output-on-failure --parallel 2 --timeout 300
done
