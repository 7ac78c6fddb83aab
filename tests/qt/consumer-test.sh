#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a Qt application against
# velkora-qt, once with find_package(Velkora COMPONENTS Qt) and once with
# pkg-config, then runs both on the offscreen platform.
set -euo pipefail
build_dir="$1"
source_dir="$(cd "$(dirname "$0")" && pwd)/consumer"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
(cd "$work" && LD_LIBRARY_PATH="$work/prefix/lib" "$work/cmake-build/qt-consumer") | tee "$work/cmake.out"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ -o "$work/pc-consumer" "$source_dir/main.cpp" $(pkg-config --cflags --libs velkora-qt)
(cd "$work" && LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer") | tee "$work/pc.out"

grep -q '^widget 320x200, zoom 3, tiles drawn$' "$work/cmake.out"
cmp "$work/cmake.out" "$work/pc.out"
echo "velkora-qt consumer builds: find_package and pkg-config both passed"
