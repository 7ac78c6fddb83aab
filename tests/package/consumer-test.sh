#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a small application
# against it, once with find_package(Velkora) and once with pkg-config (an
# rpath, no LD_LIBRARY_PATH), checks that the tools and their manual pages
# are installed and run from there, and that the tools can be left out.
set -euo pipefail
build_dir="$1"
source_dir="$(cd "$(dirname "$0")" && pwd)/consumer"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
(cd "$work" && "$work/cmake-build/consumer") | tee "$work/cmake.out"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
if pkg-config --cflags velkora | grep -q -- '-std='; then
  echo "velkora.pc forces a language level: $(pkg-config --cflags velkora)"; exit 1
fi
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc-consumer" "$source_dir/main.cpp" $(pkg-config --cflags --libs velkora) \
  "-Wl,-rpath,$(pkg-config --variable=libdir velkora)"
(cd "$work" && "$work/pc-consumer") | tee "$work/pc.out"

grep -q '^crypt abJnggxhB/yWI, version 1.0.0.0$' "$work/cmake.out"
cmp "$work/cmake.out" "$work/pc.out"

# The tools that were built are in bin/, each with its manual page, and run
# from there: the ones on libvelkora find it in lib/, the tile server its
# data in share/.
tools=0
for tool in velkora-tiles velkmap-render velkmap-view velkmap-qt velkmap-qml velkora-tileserver velkora-designer; do
  [ -e "$(find "$build_dir/apps" -name "$tool" -type f -executable -print -quit)" ] || continue
  tools=$((tools + 1))
  [ -x "$work/prefix/bin/$tool" ] || { echo "bin/$tool is not installed"; exit 1; }
  page="$work/prefix/share/man/man1/$tool.1"
  [ -s "$page" ] || { echo "the manual page of $tool is not installed"; exit 1; }
  grep -q '^\.SH DESCRIPTION' "$page" || { echo "$page holds no description"; exit 1; }
  QT_QPA_PLATFORM=offscreen "$work/prefix/bin/$tool" --help >/dev/null 2>&1 || { echo "bin/$tool --help failed"; exit 1; }
done
[ "$tools" -ge 4 ] || { echo "only $tools tools were found in the build"; exit 1; }
"$work/prefix/bin/velkora-designer" palette | grep -q TVelkMap
"$work/prefix/bin/velkora-tileserver" --help | grep -q "$work/prefix/share/velkora/data/world-atlas"

# Without the component "tools": the libraries and headers, no programs.
cmake --install "$build_dir" --prefix "$work/lean" --component Unspecified >/dev/null
[ -e "$work/lean/lib/libvelkora.so.1" ] && [ ! -e "$work/lean/bin" ] || { echo "the tools component was not left out"; exit 1; }
echo "consumer builds: find_package and pkg-config passed; $tools tools with manual pages installed"
