#!/usr/bin/env bash
# Configures and builds one flavour of the project under build/<flavour>:
#   plain  GCC, Release: the build that users make (the default)
#   asan   Clang with AddressSanitizer and UndefinedBehaviorSanitizer, optimised
#          with debug info, and the fuzz target
#   tsan   GCC with ThreadSanitizer, optimised with debug info
# Every flavour treats compiler warnings as errors. Extra arguments go to the
# build tool (for example a target name).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-plain}
shift || true

case "$flavour" in
  plain) compiler=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
         options=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)  compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
         options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRA_SANITIZE=address,undefined
                  -DOVRA_BUILD_BENCH=OFF) ;;
  tsan)  compiler=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
         options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRA_SANITIZE=thread
                  -DOVRA_BUILD_BENCH=OFF) ;;
  *) echo "unknown flavour '$flavour' (plain, asan or tsan)" >&2; exit 2 ;;
esac

# ccache, where installed, keeps rebuilds of unchanged sources quick.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build="$root/build/$flavour"
cmake -S "$root" -B "$build" -G Ninja -DOVRA_WARNINGS_AS_ERRORS=ON \
  "${compiler[@]}" "${options[@]}" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" "$@"
