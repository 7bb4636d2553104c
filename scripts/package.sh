#!/usr/bin/env bash
# Builds the plain (Release) flavour and makes the project's Debian packages
# into build/packages: ovra-monitor, ovra-monitor-device, libvog-dev and
# libovra-service-dev (packaging/CMakeLists.txt says what each holds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" plain --target packaged_programs

packages="$root/build/packages"
mkdir -p "$packages"
cpack --config "$root/build/plain/CPackConfig.cmake" -B "$packages"
# CPack's scratch folder; the packages are what is wanted.
rm -rf "$packages/_CPack_Packages"
ls -1 "$packages"/*.deb
