#!/usr/bin/env bash
# Builds the project against {fmt} 10 with g++ and clang++, warnings as
# errors, into build/fmt10-gcc and build/fmt10-clang. Debian 12 ships {fmt}
# 9.1, which the other scripts build against; this one checks the other end of
# the range the project supports.
#
# Debian 13's libfmt-dev is fetched from the Debian mirror that apt uses and
# unpacked under build/fmt10-deps: nothing is installed. Its headers are used
# alone (header-only): its shared library needs a newer C++ runtime than
# Debian 12 has. Extra arguments go to the build tool (for example -j6).
# Not part of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The headers are the same in every architecture's package.
readonly version=10.1.1+ds1-4
readonly package="libfmt-dev_${version}_amd64.deb"
readonly sha256=c084df80e2842bc57157e8def529f4ca6bc8743d005550b56a5ef96c9bc92f0f

deps="$root/build/fmt10-deps"
mkdir -p "$deps"
if ! echo "$sha256  $deps/$package" | sha256sum --check --status 2>/dev/null; then
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' \
             'Origin: Debian' 'Label: Debian' | head -n 1)
  if [[ -z "$mirror" ]]; then
    echo "check-fmt10: apt knows no Debian mirror to fetch $package from" >&2
    exit 1
  fi
  curl --fail --silent --show-error --location --max-time 300 \
    --output "$deps/$package.part" "${mirror%/}/pool/main/f/fmtlib/$package"
  mv "$deps/$package.part" "$deps/$package"
  echo "$sha256  $deps/$package" | sha256sum --check --quiet
fi
rm -rf "$deps/root" "$deps/cmake"
dpkg-deb --extract "$deps/$package" "$deps/root"
include="$deps/root/usr/include"

# A package configuration of our own: the header-only target under the name
# the project links, fmt::fmt.
mkdir -p "$deps/cmake"
cp "$deps/root/usr/lib/x86_64-linux-gnu/cmake/fmt/fmt-config-version.cmake" "$deps/cmake/"
cat > "$deps/cmake/fmt-config.cmake" <<EOF
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1
    INTERFACE_INCLUDE_DIRECTORIES "$include")
endif()
EOF

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

for compiler in gcc clang; do
  case "$compiler" in
    gcc)   compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
    clang) compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  esac
  build="$root/build/fmt10-$compiler"
  echo "check-fmt10: $compiler"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOVRA_WARNINGS_AS_ERRORS=ON -Dfmt_DIR="$deps/cmake" \
    "${compilers[@]}" "${launcher[@]}" >/dev/null
  cmake --build "$build" --parallel "$(nproc)" "$@"
  # Every object that includes {fmt} must have read these headers, none the
  # installed ones.
  stale=$(ninja -C "$build" -t deps | grep '^ */usr/include/fmt/' | sort -u || true)
  if [[ -n "$stale" ]]; then
    echo "check-fmt10: $build compiled against the installed {fmt}:" >&2
    echo "$stale" >&2
    exit 1
  fi
done
echo "check-fmt10: both builds are clean against {fmt} $version"
