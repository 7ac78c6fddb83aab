#!/usr/bin/env python3
"""scripts/demo without a display: it must print the paths of two PNG files,
the default view around Moscow and the world at zoom 2, whose pixels show the
tile server's land and sea where they belong, print the one address of its
tile server, stop it and remove the run's own folder. With --twice, two demos
run at the same time on one cache folder and each must do all of that.

Runs the demo on the programs of the given build folder
(VELKORA_DEMO_BUILD_DIR), with a fresh XDG_CACHE_HOME, bounded in time; the
tile servers it starts listen on 127.0.0.1 only.

Exit status 0 passed, 1 failed; the last line says which.
"""

import argparse
import os
import re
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


def start_demo(root, build_dir, cache):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CACHE_HOME"] = cache
    env["VELKORA_DEMO_BUILD_DIR"] = build_dir
    return subprocess.Popen([os.path.join(root, "scripts", "demo")], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def finish_demo(demo):
    try:
        raw, _ = demo.communicate(timeout=200)
    except subprocess.TimeoutExpired:
        demo.kill()
        raw, _ = demo.communicate()
        raise Failure(f"the demo did not end within 200 s; it printed:\n{raw.decode(errors='replace')}")
    out = raw.decode(errors="replace")
    check(demo.returncode == 0, f"the demo exited with {demo.returncode}:\n{out}")
    return out


SERVER_LINE = re.compile(r"^== demo: tile server at http://127\.0\.0\.1:(\d+), tile cache (\S+)$", re.M)
TILES_LINE = re.compile(r"^== demo: (\d+) tiles came to the disk cache$", re.M)


def check_run(out, demo_dir):
    """Checks one demo's output; gives its server's port and its tile cache."""
    servers = SERVER_LINE.findall(out)
    check(len(servers) == 1, f"the demo printed {len(servers)} tile server addresses, not 1:\n{out}")
    port, tiles_dir = servers[0]
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    pngs = [line for line in lines if line.endswith(".png") and os.path.isabs(line)]
    check(len(pngs) == 2, f"the demo printed {len(pngs)} PNG paths, not 2:\n{out}")
    for p in pngs:
        check(p.startswith(demo_dir + os.sep), f"{p} is not under {demo_dir}")
        check(os.path.isfile(p), f"{p} does not exist")
    check_default_view(pngs[0])
    check_world_view(pngs[1])
    stored = TILES_LINE.findall(out)
    check(len(stored) == 1 and int(stored[0]) >= 30, f"fewer than 30 tiles reached the disk cache:\n{out}")
    check("velkora-tileserver: stopped" in out, f"the tile server was not stopped:\n{out}")
    check(not os.path.exists(tiles_dir), f"the run's tile cache {tiles_dir} is left behind")
    return int(port), tiles_dir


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
    # The Moskva crosses the view, and Moscow and its towns are named.
    river = pic.count({mp.RIVER})
    check(river > 300, f"{path}: only {river} river pixels around Moscow")
    names = pic.count({mp.PLACE_TEXT})
    check(names > 400, f"{path}: only {names} pixels of place names around Moscow")
    check_credit(pic, path)


def check_credit(pic, path):
    """The data's credit: a light box in the bottom-right corner with text."""
    box = (pic.width - 200, pic.height - 12, pic.width, pic.height)
    light = pic.count({mp.CREDIT_BOX}, box)
    check(light > 0.4 * 200 * 12, f"{path}: no credit box in the bottom-right corner")
    check(light < 0.95 * 200 * 12, f"{path}: the credit box holds no text")


def check_world_view(path):
    pic = mp.read_png(path)
    faults = mp.world_view_faults(pic, marker(pic, path))
    check(not faults, f"{path}: " + "; ".join(faults))
    sea = pic.count(mp.SEA_COLOURS)
    check(sea > 0.3 * pic.width * pic.height, f"{path}: only {sea} sea pixels in the world")
    check_credit(pic, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--twice", action="store_true", help="two demos at the same time")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="velkora-demo-") as cache:
        demo_dir = os.path.join(cache, "velkora", "demo")
        try:
            demos = [start_demo(args.root, args.build_dir, cache) for _ in range(2 if args.twice else 1)]
            runs = [check_run(finish_demo(d), demo_dir) for d in demos]
            if args.twice:
                check(runs[0][0] != runs[1][0], f"both demos printed port {runs[0][0]}")
                check(runs[0][1] != runs[1][1], f"both demos used the tile cache {runs[0][1]}")
            left = [f for f in os.listdir(demo_dir) if f.startswith("run.")]
            check(not left, f"run folders left in {demo_dir}: {left}")
        except Failure as e:
            print(f"FAILED: {e}")
            print(f"{RESULT}: 0 passed, 1 failed")
            return 1
    print(f"{RESULT}: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
