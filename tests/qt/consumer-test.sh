#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds Qt and QML applications
# against velkora-qt and velkora-qml, once with find_package(Velkora
# COMPONENTS Qt Qml) and once with pkg-config (an rpath, no
# LD_LIBRARY_PATH), then runs them on the offscreen platform: the consumer
# until its first load ends, and the README's Paris programs for a few
# seconds with every request sent to a dead loopback proxy.
set -euo pipefail
build_dir="$1"
source_dir="$(cd "$(dirname "$0")" && pwd)/consumer"
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
unset LD_LIBRARY_PATH

# The README shows these programs as they are here.
python3 - "$readme" "$source_dir"/paris-widget.cpp "$source_dir"/paris-qml.cpp "$source_dir"/paris.qml <<'PY'
import sys
readme = open(sys.argv[1]).read()
for f in sys.argv[2:]:
    if open(f).read().strip() not in readme:
        sys.exit(f"README.md does not show {f} as it is")
PY

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
(cd "$work" && "$work/cmake-build/qt-consumer") | tee "$work/cmake.out"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
for pc in velkora-qt velkora-qml; do
  if pkg-config --cflags "$pc" | grep -q -- '-std='; then
    echo "$pc.pc forces a language level: $(pkg-config --cflags "$pc")"; exit 1
  fi
done
rpath="-Wl,-rpath,$(pkg-config --variable=libdir velkora)"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc-consumer" "$source_dir/main.cpp" $(pkg-config --cflags --libs velkora-qt) "$rpath"
(cd "$work" && "$work/pc-consumer") | tee "$work/pc.out"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc-paris-widget" "$source_dir/paris-widget.cpp" $(pkg-config --cflags --libs velkora-qt) "$rpath"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc-paris-qml" "$source_dir/paris-qml.cpp" $(pkg-config --cflags --libs velkora-qml) "$rpath"

grep -q '^widget 320x200, zoom 3, tiles drawn$' "$work/cmake.out"
cmp "$work/cmake.out" "$work/pc.out"

# The Paris programs start and keep running; nothing leaves the machine.
run_dir="$work/run"
mkdir -p "$run_dir"
cp "$source_dir/paris.qml" "$run_dir/"
programs=(cmake-build/paris-widget cmake-build/paris-qml pc-paris-widget pc-paris-qml)
pids=()
for i in "${!programs[@]}"; do
  (cd "$run_dir" && exec env http_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 no_proxy= \
     timeout 3 "$work/${programs[$i]}" >"$work/run-$i.out" 2>&1) &
  pids+=($!)
done
for i in "${!programs[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -ne 124 ]; then
    echo "${programs[$i]} ended with status $status instead of running:"; cat "$work/run-$i.out"; exit 1
  fi
  if grep -q 'is not a type\|module "Velkora" is not installed\|failed to load' "$work/run-$i.out"; then
    echo "${programs[$i]}:"; cat "$work/run-$i.out"; exit 1
  fi
done
echo "velkora-qt and velkora-qml consumers: find_package and pkg-config passed, the Paris programs run"
