#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds Qt and QML applications
# against velkora-qt and velkora-qml, once with find_package(Velkora
# COMPONENTS Qt Qml) and once with pkg-config (an rpath, no
# LD_LIBRARY_PATH), then runs them on the offscreen platform: the consumer
# until its first load ends, and the README's Paris programs for a few
# seconds with every request sent to a dead loopback proxy; and the README's
# paris.qml as it is under Qt's own qml program, through the installed QML
# module alone, until tiles from a loopback tile server (its proxy) are in
# its cache folder.
set -euo pipefail
build_dir="$1"
source_dir="$(cd "$(dirname "$0")" && pwd)/consumer"
tile_server="$(cd "$(dirname "$0")/../support" && pwd)/fault_tile_server.py"
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
work="$(mktemp -d)"
server_pid=""
qml_pid=""
cleanup() {
  for pid in $qml_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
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
cp "$source_dir/paris.qml" "$source_dir/walk.gpx" "$run_dir/"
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

# paris.qml under the qml program: no C++ of ours but the installed module.
qml_dir="$work/prefix/$(sed -n 's/^VELKORA_INSTALL_QMLDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
[ -f "$qml_dir/Velkora/qmldir" ] || { echo "no QML module installed in $qml_dir"; exit 1; }
qml_tool="$(qtpaths6 --query QT_INSTALL_BINS)/qml"
[ -x "$qml_tool" ] || { echo "no $qml_tool: scripts/setup-deps installs it (qml-qt6)"; exit 1; }
qml_run="$work/qml-run"
mkdir -p "$qml_run"
cp "$source_dir/paris.qml" "$source_dir/walk.gpx" "$qml_run/"
python3 - "$readme" "$qml_run/paris.qml" <<'PY'
import re, sys
readme = open(sys.argv[1]).read()
block = re.search(r"```qml\n(.*?)```", readme, re.S).group(1)
if block.strip() != open(sys.argv[2]).read().strip():
    sys.exit("README.md's QML program is not tests/qt/consumer/paris.qml")
if len(block.strip().splitlines()) > 20:
    sys.exit("README.md's QML program is longer than 20 lines")
PY
coproc SERVER { exec python3 "$tile_server" --log "$work/tiles.log"; }
server_pid=$SERVER_PID
read -r _ port <&"${SERVER[0]}"
(cd "$qml_run" && exec env http_proxy="http://127.0.0.1:$port" HTTP_PROXY="http://127.0.0.1:$port" no_proxy= \
   QML_IMPORT_PATH="$qml_dir" "$qml_tool" paris.qml >"$work/qml.out" 2>&1) &
qml_pid=$!
for _ in $(seq 150); do
  [ "$(find "$qml_run/tiles" -name '12_*.png' 2>/dev/null | wc -l)" -ge 4 ] && break
  kill -0 "$qml_pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$qml_pid" 2>/dev/null; then
  echo "qml paris.qml ended instead of running:"; cat "$work/qml.out"; exit 1
fi
kill "$qml_pid"; wait "$qml_pid" 2>/dev/null || true; qml_pid=""
if grep -q 'Error\|is not a type\|is not installed\|failed\|Cannot\|^velkora' "$work/qml.out"; then
  echo "qml paris.qml:"; cat "$work/qml.out"; exit 1
fi
tiles=$(find "$qml_run/tiles" -name '12_*.png' 2>/dev/null | wc -l)
if [ "$tiles" -lt 4 ]; then
  echo "qml paris.qml: $tiles zoom-12 tiles in its cache folder after 15 s:"; cat "$work/qml.out"
  head -3 "$work/tiles.log" 2>/dev/null; exit 1
fi
grep -q '"target": "http://tile.openstreetmap.org/12/' "$work/tiles.log"
echo "velkora-qt and velkora-qml consumers: find_package and pkg-config passed, the Paris programs run, qml paris.qml shows tiles"
