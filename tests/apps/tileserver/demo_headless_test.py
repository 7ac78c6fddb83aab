#!/usr/bin/env python3
"""scripts/demo without a display: it must print the paths of two PNG files,
the default view around Moscow and the world at zoom 2, whose pixels show the
tile server's land and sea where they belong, and stop its tile server.

Runs the demo on the programs of the given build folder
(VELKORA_DEMO_BUILD_DIR), with a fresh XDG_CACHE_HOME, bounded in time; the
tile server it starts listens on 127.0.0.1 only.

Exit status 0 passed, 1 failed; the last line says which.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_pictures as mp  # noqa: E402

RESULT = "scripts/demo headless test"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_demo(root, build_dir, cache):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CACHE_HOME"] = cache
    env["VELKORA_DEMO_BUILD_DIR"] = build_dir
    try:
        done = subprocess.run([os.path.join(root, "scripts", "demo")], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=200)
    except subprocess.TimeoutExpired as e:
        raise Failure(f"the demo did not end within 200 s; it printed:\n{(e.output or b'').decode(errors='replace')}")
    out = done.stdout.decode(errors="replace")
    check(done.returncode == 0, f"the demo exited with {done.returncode}:\n{out}")
    return out


def marker(picture, what):
    at = picture.marker()
    check(at is not None, f"{what}: no marker in the picture")
    return at


def check_default_view(path):
    pic = mp.read_png(path)
    check((pic.width, pic.height) == (800, 600), f"{path}: {pic.width}x{pic.height}, not the default 800x600")
    mx, my = marker(pic, path)
    # Around Moscow at zoom 10 all is land: no sea at all, and land in most
    # pixels (the rest are graticule labels, the track, the overlay).
    check(pic.count(mp.SEA_COLOURS) == 0, f"{path}: sea colour near Moscow")
    land = pic.count(mp.LAND_COLOURS)
    check(land > 0.8 * pic.width * pic.height, f"{path}: only {land} land pixels")
    for dx, dy in ((0, 80), (150, -100), (-120, 120)):
        check(pic.kind(mx + dx, my + dy) == "land",
              f"{path}: {pic.at(mx + dx, my + dy)} at {dx},{dy} from the marker is not land")


def check_world_view(path):
    pic = mp.read_png(path)
    faults = mp.world_view_faults(pic, marker(pic, path))
    check(not faults, f"{path}: " + "; ".join(faults))
    sea = pic.count(mp.SEA_COLOURS)
    check(sea > 0.3 * pic.width * pic.height, f"{path}: only {sea} sea pixels in the world")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="velkora-demo-") as cache:
        try:
            out = run_demo(args.root, args.build_dir, cache)
            lines = [line.strip() for line in out.splitlines() if line.strip()]
            pngs = [line for line in lines if line.endswith(".png") and os.path.isabs(line)]
            check(len(pngs) == 2, f"the demo printed {len(pngs)} PNG paths, not 2:\n{out}")
            demo_dir = os.path.join(cache, "velkora", "demo")
            for p in pngs:
                check(p.startswith(demo_dir + os.sep), f"{p} is not under {demo_dir}")
                check(os.path.isfile(p), f"{p} does not exist")
            check_default_view(pngs[0])
            check_world_view(pngs[1])
            tiles = [f for f in os.listdir(os.path.join(demo_dir, "tiles")) if f.endswith(".png")]
            check(len(tiles) >= 30, f"only {len(tiles)} tiles reached the disk cache")
            check("velkora-tileserver: stopped" in out, f"the tile server was not stopped:\n{out}")
        except Failure as e:
            print(f"FAILED: {e}")
            print(f"{RESULT}: 0 passed, 1 failed")
            return 1
    print(f"{RESULT}: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
