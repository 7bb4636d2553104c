#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks
# need. Quick when everything is there already; safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  protobuf-compiler libprotobuf-dev
  libfmt-dev libnng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  libcli11-dev nlohmann-json3-dev
  libmicrohttpd-dev libgnutls28-dev libcrypt-dev libyaml-cpp-dev zlib1g-dev openssl
  libcpp-httplib-dev
  prometheus prometheus-alertmanager victoria-metrics
  chromium chromium-driver python3
  dpkg-dev file lintian man-db systemd procps faketime
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
