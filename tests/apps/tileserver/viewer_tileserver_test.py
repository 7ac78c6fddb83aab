#!/usr/bin/env python3
"""velkmap-view in a real window against velkora-tileserver: the window must
show the server's map, not placeholders.

Starts a private X server (Xvfb, on a display number it picks itself), the
tile server on a free loopback port and the viewer at zoom 2 around Moscow
with a marker, which closes itself after a few seconds and leaves a
screenshot. The screenshot must show land and sea where they are on Earth,
and the tiles must have come from the server into the viewer's cache. Every
process started here is stopped by its PID.

Exit status: 0 passed, 1 failed, 77 skipped (Xvfb cannot start here); the
last line says which.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_pictures as mp  # noqa: E402

RESULT = "velkmap-view against velkora-tileserver"
MAP_W, MAP_H = 800, 600


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


Children = mp.testkit.ChildProcesses


def start_xvfb(children):
    if shutil.which("Xvfb") is None:
        raise Skip("Xvfb is not installed")
    read_end, write_end = os.pipe()
    children.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    text = b""
    deadline = time.monotonic() + 15
    while not text.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], deadline - time.monotonic())
        if not ready:
            break
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        text += chunk
    os.close(read_end)
    if not text.strip().isdigit():
        raise Skip("Xvfb named no display within 15 s")
    return ":" + text.strip().decode()


def start_tile_server(children, program, folder):
    log = os.path.join(folder, "tileserver.log")
    with open(log, "wb") as out:
        server = children.start([program, "--port", "0"], stdout=out, stderr=subprocess.STDOUT)
    marker = "listening on http://127.0.0.1:"
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(marker) and line.endswith("\n"):
                    return "http://127.0.0.1:" + line[len(marker):].strip(), log
        check(server.poll() is None, f"the tile server ended with {server.returncode}")
        time.sleep(0.05)
    raise Failure("the tile server did not listen within 30 s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--tile-server", required=True)
    parser.add_argument("--lsan-suppressions", required=True)
    args = parser.parse_args()
    children = Children()
    try:
        with tempfile.TemporaryDirectory(prefix="velkora-viewer-") as folder:
            display = start_xvfb(children)
            server, log = start_tile_server(children, args.tile_server, folder)
            cache = os.path.join(folder, "cache")
            shot = os.path.join(folder, "shot.png")
            env = dict(os.environ, DISPLAY=display)
            env.pop("WAYLAND_DISPLAY", None)
            # SDL's software renderer: the same pixels on every machine, and
            # no GL driver loaded (and leaking) behind SDL's back.
            env.update(SDL_VIDEODRIVER="x11", SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0")
            lsan = env.get("LSAN_OPTIONS", "")
            env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + f"suppressions={args.lsan_suppressions}"
            viewer = children.start([args.viewer, "--server", server, "--cache", cache, "--zoom", "2",
                                     "--marker", "55.75578,37.615149,Moscow", "--exit-after", "4000",
                                     "--screenshot", shot],
                                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT)
            try:
                out, _ = viewer.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                raise Failure("the viewer did not close within 60 s")
            out = out.decode(errors="replace")
            check(viewer.returncode == 0, f"the viewer exited with {viewer.returncode}:\n{out}")
            check(os.path.isfile(shot), f"the viewer left no screenshot:\n{out}")

            pic = mp.read_png(shot)
            check(pic.width >= MAP_W and pic.height >= MAP_H, f"the screenshot is {pic.width}x{pic.height}")
            at = pic.marker()
            check(at is not None, "no marker in the window")
            faults = mp.world_view_faults(pic, at)
            check(not faults, "; ".join(faults))
            # The world fills the map's width but for the east edge; what
            # shows there is the viewer's placeholder, not a map tile.
            mapped = pic.count(mp.LAND_COLOURS | mp.SEA_COLOURS, (0, 0, MAP_W, MAP_H))
            check(mapped > 0.7 * MAP_W * MAP_H, f"only {mapped} pixels of the window show land or sea")

            with open(log, encoding="utf-8", errors="replace") as f:
                rendered = sum(1 for line in f if line.startswith("200 /2/") and "rendered" in line)
            cached = [n for n in os.listdir(cache) if n.startswith("2_") and n.endswith(".png")]
            check(rendered >= 8, f"the server rendered {rendered} zoom-2 tiles for the viewer")
            check(len(cached) >= 8, f"{len(cached)} zoom-2 tiles reached the viewer's cache")
    except Skip as e:
        print(f"{RESULT}: skipped: {e}")
        return 77
    except Failure as e:
        print(f"FAILED: {e}")
        print(f"{RESULT}: 0 passed, 1 failed")
        return 1
    finally:
        children.stop_all()
    print(f"{RESULT}: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
