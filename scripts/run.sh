#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the stand-in device on
# loopback, lets it gather a few seconds of samples, runs the monitor query
# client once and stops the device again. Exits with the client's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" plain --target monitor-device monitor-client

build="$root/build/plain"
"$build/device/monitor-device" --interval 1 &
device=$!
trap 'kill "$device" 2>/dev/null; wait "$device" 2>/dev/null || true' EXIT

sleep "${SAMPLE_SECONDS:-4}"
status=0
"$build/client/monitor-client" || status=$?
exit "$status"
