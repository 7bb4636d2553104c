#!/usr/bin/env bash
# The Debian packages as an operator meets them: made from a built tree,
# checked by lintian, installed with dpkg; the installed tool asks the
# installed stand-in device, started with its unit's own ExecStart line; a
# project builds against the installed development packages; systemd-analyze
# checks the installed units. The packages are purged at the end, also when a
# step fails, so that the machine is left as it was.
#
# usage: install_test.sh BUILD_DIR WORK_DIR VERSION CONSUMER_DIR
# Exits 77 (skipped) where dpkg is missing.
set -euo pipefail
build=$1
work=$2
version=$3
consumer=$4

packages=(ovra-monitor ovra-monitor-device libvog-dev libovra-service-dev)
unit_dir=/lib/systemd/system
device_pid=""

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v dpkg >/dev/null; then
  echo "SKIP: dpkg is missing, so Debian packages cannot be installed here"
  exit 77
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || fail "installing packages needs root or password-less sudo"
  as_root=(sudo -n)
fi

# An operator's own installation is never replaced, nor removed afterwards.
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [ -n "$status" ] && [[ "$status" != *not-installed ]]; then
    fail "$package is on this machine already ($status); the test would replace it"
  fi
done

cleanup() {
  if [ -n "$device_pid" ]; then
    kill -TERM "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
  fi
  "${as_root[@]}" dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log" >&2; echo "FAIL: dpkg --purge" >&2; exit 1; }
}

rm -rf "$work"
mkdir -p "$work"

echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=()
for package in "${packages[@]}"; do
  deb="$work/packages/${package}_${version}-1_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "cpack made no $deb"
  debs+=("$deb")
done

echo "== lintian"
if command -v lintian >/dev/null; then
  lintian --fail-on error "${debs[@]}" || fail "lintian reports errors"
else
  fail "lintian is missing (scripts/install-deps.sh installs it)"
fi

echo "== dpkg -i"
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
"${as_root[@]}" dpkg -i "${debs[@]}" || fail "dpkg -i"

echo "== ovra-monitor --version"
# The loader's environment of a service, not of the build.
unset LD_LIBRARY_PATH LIBWYX_PORT
[ "$(/usr/bin/ovra-monitor --version)" = "ovra-monitor $version" ] ||
  fail "ovra-monitor --version printed '$(/usr/bin/ovra-monitor --version)'"
libraries=$(ldd /usr/bin/ovra-monitor)
grep -Eq 'liblibwyx.so => /usr/(bin/\.\./)?lib/ovra-monitor/liblibwyx.so' <<<"$libraries" ||
  fail "ovra-monitor does not load its own stand-in library: $libraries"

echo "== query the installed device"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit_dir/ovra-monitor-device.service")
read -r -a device_command <<<"$exec_start"
[ "${device_command[0]}" = /usr/bin/monitor-device ] || fail "unexpected ExecStart=$exec_start"
# As the unit's dynamic user would: without privileges. The environment moves
# the device (and the tool) off the default port, which other tests may use.
run_as_user=()
[ "$(id -u)" -ne 0 ] || run_as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
answered=""
for attempt in 1 2 3; do
  port=$((20000 + 2 * (RANDOM % 15000)))
  LIBWYX_PORT=$port "${run_as_user[@]}" "${device_command[@]}" >"$work/device.log" 2>&1 &
  device_pid=$!
  for _ in $(seq 40); do
    sleep 0.25
    kill -0 "$device_pid" 2>/dev/null || break
    if LIBWYX_PORT=$port timeout 10 /usr/bin/ovra-monitor query --device 127.0.0.1 --last 30s \
         --format csv >"$work/query.csv" 2>"$work/query.err" &&
       grep -q '^127\.0\.0\.1,cpu,' "$work/query.csv"; then
      answered=yes
      break
    fi
  done
  [ -n "$answered" ] && break
  kill -TERM "$device_pid" 2>/dev/null || true
  wait "$device_pid" 2>/dev/null || true
  device_pid=""
  echo "no answer on port $port (attempt $attempt): $(cat "$work/device.log" "$work/query.err")"
done
[ -n "$answered" ] || fail "the installed device never answered the installed tool"
head -4 "$work/query.csv"
kill -TERM "$device_pid"
wait "$device_pid" || fail "the device did not stop cleanly on SIGTERM"
device_pid=""

echo "== a project against the development packages"
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "building against libovra-service-dev and libvog-dev"; }
"$work/consumer/wyx_consumer" | grep -q "released: 1" || fail "the consumer did not run"

echo "== systemd-analyze"
units=("$unit_dir/ovra-monitor-export.service" "$unit_dir/ovra-monitor-device.service")
verify=$(systemd-analyze verify "${units[@]}" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
for unit in "${units[@]}"; do
  # Exposure 0 to 10, the threshold in tenths.
  systemd-analyze security --offline=true --threshold=20 "$unit" >"$work/security.log" 2>&1 ||
    { cat "$work/security.log"; fail "$unit is exposed above 2.0"; }
  grep 'Overall exposure level' "$work/security.log"
done
echo "PASS"
