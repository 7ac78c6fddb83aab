#!/usr/bin/env python3
"""velkmap-view in a real window: Xvfb, injected mouse and keys, screenshots.

Starts a private X server (Xvfb, on a display number it picks itself), the
loopback fault tile server (solid tiles whose colour encodes z/x/y: red = x,
green = y, blue = z, each mod 256) and the viewer with a fresh cache folder.
Then, with xdotool, it presses the overlay's plus button, drags the map, turns
the wheel over a point far from the centre and quits with q, checking after
each step what the window shows (xwd captures of the window) and what the tile
server was asked for. Every process it starts is stopped by its PID.

Exit status: 0 passed, 1 failed, 77 skipped (Xvfb cannot start here). The last
line printed says which, and why.
"""

import argparse
import json
import math
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testkit  # noqa: E402

VIEW_W, VIEW_H = 640, 480
STRIP_H = 20  # the viewer's status strip under the map
DARK_BLUE = (0, 0, 139)  # the overlay buttons' body
NAVY = (0, 0, 128)  # the zoom slider's knob
# Top-left corners of the overlay's 18 x 18 buttons, in client pixels.
BUTTONS = {"north": (30, 10), "south": (30, 50), "west": (10, 30), "east": (50, 30),
           "plus": (30, 80), "minus": (30, 300)}
RESULT = "velkmap-view real-window test"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


# --- pictures ---------------------------------------------------------------

class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb  # rgb: bytes, 3 per pixel

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def count(self, left, top, w, h, colour):
        return sum(1 for y in range(top, top + h) for x in range(left, left + w)
                   if self.at(x, y) == colour)


def parse_xwd(data):
    """A ZPixmap XWD dump of a TrueColor window (what xwd writes for Xvfb)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask, ncolors = fields[14], fields[15], fields[16], fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise Failure(f"unexpected xwd dump: format {pixmap_format}, {bits_per_pixel} bits per pixel")
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    out = bytearray(3 * width * height)
    o = 0
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        for x in range(0, width * step, step):
            p = int.from_bytes(row[x:x + step], order)
            out[o] = (p & red_mask) >> rs
            out[o + 1] = (p & green_mask) >> gs
            out[o + 2] = (p & blue_mask) >> bs
            o += 3
    return Picture(width, height, bytes(out))


def parse_png(data):
    """The viewer's screenshot as a picture."""
    try:
        return Picture(*testkit.decode_png_rgb(data))
    except ValueError as e:
        raise Failure(f"the screenshot: {e}") from None


# --- processes ----------------------------------------------------------------

class Processes(testkit.ChildProcesses):
    """Every child the test starts, stopped by its PID at the end."""

    def __init__(self):
        super().__init__(grace=3)


def read_line(stream, timeout, what):
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        return None
    return stream.readline().decode(errors="replace").strip()


def start_xvfb(procs, tmp):
    if shutil.which("Xvfb") is None:
        raise Skip("Xvfb is not installed, so no X server can start here")
    read_end, write_end = os.pipe()
    log = open(os.path.join(tmp, "xvfb.log"), "wb")
    xvfb = procs.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp", "-noreset"],
                       pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as r:
        number = read_line(r, 15, "display number")
    if not number or xvfb.poll() is not None:
        with open(os.path.join(tmp, "xvfb.log"), errors="replace") as f:
            tail = f.read()[-400:].strip()
        raise Skip(f"Xvfb cannot start: {tail or 'it named no display within 15 s'}")
    return ":" + number


def start_tile_server(procs, python, script, log_path):
    server = procs.start([python, script, "--log", log_path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    line = read_line(server.stdout, 15, "port")
    if not line or not line.startswith("port "):
        raise Failure(f"the tile server did not start (said {line!r})")
    return int(line.split()[1])


# --- the viewer's window --------------------------------------------------------

class Window:
    def __init__(self, env, wid):
        self.env, self.wid = env, wid

    def xdo(self, *args):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                           timeout=15)
        if r.returncode != 0:
            raise Failure(f"xdotool {' '.join(map(str, args))} failed: {r.stderr.decode().strip()}")
        return r.stdout.decode()

    def move(self, x, y):
        self.xdo("mousemove", "--window", self.wid, "--sync", x, y)

    def capture(self):
        r = subprocess.run(["xwd", "-silent", "-id", self.wid], env=self.env, capture_output=True,
                           timeout=15)
        if r.returncode != 0:
            raise Failure(f"xwd failed: {r.stderr.decode().strip()}")
        return parse_xwd(r.stdout)


def find_window(env, viewer):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if viewer.poll() is not None:
            raise Failure(f"velkmap-view ended at start with status {viewer.returncode}")
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^velkmap-view$"],
                           env=env, capture_output=True, timeout=15)
        ids = r.stdout.decode().split()
        if ids:
            return Window(env, ids[0])
        time.sleep(0.1)
    raise Failure("the velkmap-view window did not appear within 20 s")


def requested_tiles(log_path):
    tiles = []
    try:
        with open(log_path) as f:
            for line in f:
                parts = json.loads(line).get("path", "").strip("/").split("/")
                if len(parts) == 3 and parts[2].endswith(".png"):
                    tiles.append((int(parts[0]), int(parts[1]), int(parts[2][:-4])))
    except FileNotFoundError:
        pass
    return tiles


def wait_for(what, check, timeout=15):
    """Polls check() until it returns something true; its last complaint names the fault."""
    deadline = time.monotonic() + timeout
    complaint = None
    while True:
        result, complaint = check()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"{what}: {complaint}")
        time.sleep(0.15)


def tile_colour(z, x, y):
    return (x & 255, y & 255, z & 255)


def shows_zoom(window, log_path, zoom):
    """A check: the window shows tiles of this zoom that were requested, and
    the overlay with its slider at this zoom."""
    def check():
        pic = window.capture()
        served = {tile_colour(*t) for t in requested_tiles(log_path) if t[0] == zoom}
        for x, y in ((100, 120), (320, 240), (600, 440)):
            c = pic.at(x, y)
            if c not in served:
                return None, f"map pixel ({x}, {y}) is {c}, not a requested zoom-{zoom} tile"
        for name, (bx, by) in BUTTONS.items():
            n = pic.count(bx, by, 18, 18, DARK_BLUE)
            if n < 100:
                return None, f"the {name} button shows {n} dark blue pixels, expected at least 100"
        knob_top = 285 - 10 * zoom
        n = pic.count(29, knob_top, 20, 9, NAVY)
        if n < 60:
            return None, f"the slider knob is not at y {knob_top} for zoom {zoom} ({n} navy pixels)"
        return pic, None
    return check


# --- geometry of the tile pyramid (y counted from the north) -------------------

def pixel_to_lat_lon(gx, gy, zoom):
    size = 256.0 * (1 << zoom)
    lon = gx / size * 360.0 - 180.0
    lat = math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * gy / size))))
    return lat, lon


def tile_edge(pic, x, y, dx, dy):
    """Walks from (x, y) against (dx, dy) while the colour stays; the first
    pixel of the solid tile in that direction."""
    c = pic.at(x, y)
    while 0 <= x - dx < pic.width and 0 <= y - dy < pic.height and pic.at(x - dx, y - dy) == c:
        x, y = x - dx, y - dy
    return x, y


# --- the scenario ---------------------------------------------------------------

def run(args, tmp, procs):
    for tool in ("xdotool", "xwd"):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is not installed (scripts/setup-deps installs it)")
    display = start_xvfb(procs, tmp)
    log_path = os.path.join(tmp, "server.log")
    port = start_tile_server(procs, args.python, args.tile_server, log_path)

    env = dict(os.environ)
    env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    env["SDL_VIDEODRIVER"] = "x11"
    # The software renderer drawing straight into the window: the same
    # pixels on every machine, and no GL driver loaded behind SDL's back.
    env["SDL_RENDER_DRIVER"] = "software"
    env["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
    # SDL and the X libraries keep some allocations until the process ends.
    lsan = env.get("LSAN_OPTIONS", "")
    env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + f"suppressions={args.lsan_suppressions}"
    screenshot = os.path.join(tmp, "on-exit.png")
    out_path = os.path.join(tmp, "viewer.out")
    err_path = os.path.join(tmp, "viewer.err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        viewer = procs.start([args.viewer, "--server", f"http://127.0.0.1:{port}",
                              "--cache", os.path.join(tmp, "cache"),
                              "--size", f"{VIEW_W}x{VIEW_H}", "--lat", "55.75578",
                              "--lon", "37.615149", "--zoom", "10",
                              "--screenshot", screenshot, "--exit-after", "55000"],
                             env=env, stdout=out, stderr=err)

    def viewer_said():
        with open(err_path, errors="replace") as f:
            return f.read()[-2000:]

    try:
        window = find_window(env, viewer)
        # Start with the pointer off the overlay's buttons.
        window.move(300, 200)
        wait_for("the first view at zoom 10", shows_zoom(window, log_path, 10), timeout=20)
        steps = ["overlay and zoom-10 tiles shown"]

        # A press of the left button alone on plus zooms in, once.
        window.move(40, 90)
        window.xdo("mousedown", 1)
        time.sleep(0.05)
        window.xdo("mouseup", 1)
        before_drag = wait_for("zoom 11 after the press on plus", shows_zoom(window, log_path, 11))
        if any(t[0] > 11 for t in requested_tiles(log_path)):
            raise Failure("the press on plus zoomed in more than one level")
        steps.append("plus -> zoom 11")

        # Two drags of 300 px to the left in 10 px steps: the map follows the
        # pointer, and at the latest in the second an offset reaches a whole
        # tile, whose fold loads a new column of tiles.
        tiles_before = set(requested_tiles(log_path))

        def drag_left(before, y):
            window.move(400, y)
            window.xdo("mousedown", 1)
            for x in range(390, 99, -10):
                window.move(x, y)
            # Held still before letting go: the map stays where the drag
            # left it (a quick release would glide on).
            time.sleep(0.15)
            window.xdo("mouseup", 1)
            window.move(300, 200)

            def dragged():
                pic = window.capture()
                for y in (120, 240, 380):
                    for x in range(80, VIEW_W - 300):
                        if pic.at(x, y) != before.at(x + 300, y):
                            return None, (f"pixel ({x}, {y}) is {pic.at(x, y)}; before the drag "
                                          f"({x + 300}, {y}) was {before.at(x + 300, y)}")
                return pic, None

            return wait_for("the map following a 300 px drag", dragged)

        # The second press elsewhere: two presses at one place in quick
        # succession are a double click, which starts no drag.
        after_drag = drag_left(drag_left(before_drag, 240), 300)
        # The loads do not block the window: the new column's tiles may come
        # after the picture has moved.
        def requested_new():
            fresh = {t for t in requested_tiles(log_path) if t[0] == 11} - tiles_before
            return fresh, "a drag past a whole tile requested no new tiles"

        new_tiles = wait_for("new tiles after the drag", requested_new)
        steps.append(f"two drags of 300 px -> map moved, {len(new_tiles)} new tiles")

        # A wheel step away from the user over a point far from the centre
        # zooms in with that point as the new centre.
        px, py = 620, 300
        window.move(px, py)
        pic = after_drag
        colour = pic.at(px, py)
        parents = [t for t in requested_tiles(log_path) if t[0] == 11 and tile_colour(*t) == colour]
        if not parents:
            raise Failure(f"the colour {colour} under the pointer is no requested zoom-11 tile")
        _, tx, ty = parents[0]
        left, _ = tile_edge(pic, px, py, 1, 0)
        _, top = tile_edge(pic, px, py, 0, 1)
        # The point under the pointer stays under it: at zoom 12 its pixel is
        # twice the zoom-11 one, and the centre lies as far from it as the
        # middle of the view from the pointer.
        gx, gy = 2 * (tx * 256 + (px - left)), 2 * (ty * 256 + (py - top))
        expected = pixel_to_lat_lon(gx - (px - VIEW_W // 2), gy - (py - VIEW_H // 2), 12)
        window.xdo("click", 4)
        wait_for("zoom 12 after a wheel step", shows_zoom(window, log_path, 12))
        under = tile_colour(12, gx // 256, gy // 256)

        def pointer_kept():
            shown = window.capture().at(px, py)
            return shown == under, f"under the pointer {shown}, expected zoom-12 tile colour {under}"
        wait_for("the zoom-12 tile of the point under the pointer", pointer_kept)
        steps.append("wheel -> zoom 12, the point under the pointer kept")

        # q closes the window; the viewer writes its screenshot and says where
        # the view ended.
        window.xdo("key", "q")
        try:
            rc = viewer.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("velkmap-view did not close within 15 s of the q key")
        if rc != 0:
            raise Failure(f"velkmap-view ended with status {rc}: {viewer_said()}")
    except Failure:
        if viewer.poll() is not None and viewer.returncode != 0:
            raise Failure(f"velkmap-view ended with status {viewer.returncode}: {viewer_said()}")
        raise

    with open(out_path, errors="replace") as f:
        said = f.read()
    last = [line for line in said.splitlines() if "last view" in line]
    if not last:
        raise Failure(f"velkmap-view did not report its last view: {said!r}")
    words = last[0].split()
    lat = float(words[words.index("--lat") + 1])
    lon = float(words[words.index("--lon") + 1])
    zoom = int(words[words.index("--zoom") + 1])
    # Three zoom-11 pixels of tolerance: the pointer's pixel is rounded twice.
    tolerance = 3 * 360.0 / (256 * 2048)
    if zoom != 12 or abs(lon - expected[1]) > tolerance or abs(lat - expected[0]) > tolerance:
        raise Failure(f"after the wheel the view is {lat:.6f}, {lon:.6f} at zoom {zoom}; expected "
                      f"the centre that keeps the pointed point, {expected[0]:.6f}, {expected[1]:.6f}, at zoom 12")
    steps.append("wheel kept the point under the pointer")

    if not os.path.exists(screenshot):
        raise Failure("the --screenshot file was not written")
    with open(screenshot, "rb") as f:
        shot = parse_png(f.read())
    if (shot.width, shot.height) != (VIEW_W, VIEW_H + STRIP_H):
        raise Failure(f"the screenshot is {shot.width}x{shot.height}, "
                      f"expected {VIEW_W}x{VIEW_H + STRIP_H}")
    if shot.at(320, 240)[2] != 12 or shot.count(30, 80, 18, 18, DARK_BLUE) < 100:
        raise Failure("the screenshot does not show the zoom-12 map with its overlay")
    strip = [shot.at(x, y) for y in range(VIEW_H + 2, VIEW_H + STRIP_H) for x in range(VIEW_W)]
    dark = sum(1 for c in strip if max(c) < 120)
    if dark < 50:
        raise Failure(f"the status strip of the screenshot holds no text ({dark} dark pixels)")
    steps.append(f"screenshot {shot.width}x{shot.height} with status text")

    steps.append(scaled_window(args, tmp, procs, env, port))
    steps.append(slow_load(args, tmp, procs, env, port, log_path))
    steps.append(zoom_over_cached_parent(args, tmp, procs, env, port))
    return steps


STRIP = (240, 240, 238)  # the status strip's background


def scaled_window(args, tmp, procs, env, port):
    """--scale 2 on X11, where SDL reports no scale: the window has twice the
    pixels each way and the overlay and the status strip are drawn at that
    size; a press on plus and a wheel step at logical points act as they do
    at scale 1, and the view ends at the same place."""
    w, h = 320, 240
    plus = (40, 90)  # on the overlay's plus button
    wheel_at = (250, 60)  # far from the middle: a wrong point moves the view elsewhere
    ends = {}
    for scale in (1, 2):
        out_path = os.path.join(tmp, f"scale-{scale}.out")
        with open(out_path, "wb") as out, open(out_path + ".err", "wb") as err:
            viewer = procs.start([args.viewer, "--server", f"http://127.0.0.1:{port}",
                                  "--cache", os.path.join(tmp, f"scale-{scale}-cache"),
                                  "--size", f"{w}x{h}", "--lat", "55.75578", "--lon", "37.615149",
                                  "--zoom", "10", "--scale", str(scale), "--exit-after", "55000"],
                                 env=env, stdout=out, stderr=err)
        window = find_window(env, viewer)
        window.move(scale * (w - 5), scale * (h - 5))

        def at_zoom(zoom):
            def check():
                pic = window.capture()
                if (pic.width, pic.height) != (scale * w, scale * (h + STRIP_H)):
                    return None, (f"the window is {pic.width}x{pic.height}, expected "
                                  f"{scale * w}x{scale * (h + STRIP_H)}")
                middle = pic.at(scale * w // 2, scale * h // 2)
                if middle[2] != zoom:
                    return None, f"the middle shows {middle}, not a zoom-{zoom} tile"
                # The plus button, 18 x 18 logical pixels, drawn at the scale.
                n = pic.count(scale * 30, scale * 80, scale * 18, scale * 18, DARK_BLUE)
                if n < 100 * scale * scale:
                    return None, f"the plus button shows {n} dark blue pixels at scale {scale}"
                # The strip's full height is below the map, at the scale.
                strip = pic.count(0, scale * h + scale, scale * w, scale * STRIP_H - scale, STRIP)
                if strip < scale * scale * w * (STRIP_H - 1) // 2:
                    return None, f"the status strip holds {strip} pixels of its colour"
                return pic, None
            return check

        wait_for(f"zoom 10 at scale {scale}", at_zoom(10), timeout=20)
        window.move(scale * plus[0], scale * plus[1])
        window.xdo("mousedown", 1)
        time.sleep(0.05)
        window.xdo("mouseup", 1)
        wait_for(f"zoom 11 after the press on plus at scale {scale}", at_zoom(11))
        window.move(scale * wheel_at[0], scale * wheel_at[1])
        window.xdo("click", 4)
        wait_for(f"zoom 12 after the wheel at scale {scale}", at_zoom(12))
        window.xdo("key", "q")
        try:
            rc = viewer.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure(f"velkmap-view --scale {scale} did not close within 15 s of the q key")
        if rc != 0:
            raise Failure(f"velkmap-view --scale {scale} ended with status {rc}")
        with open(out_path, errors="replace") as f:
            last = [line.split() for line in f if "last view" in line]
        if not last:
            raise Failure(f"velkmap-view --scale {scale} did not report its last view")
        words = last[0]
        ends[scale] = tuple(words[words.index(k) + 1] for k in ("--lat", "--lon", "--zoom"))
    if ends[1] != ends[2]:
        raise Failure(f"the view at scale 2 ended at {ends[2]}, at scale 1 at {ends[1]}: "
                      f"the pointer's logical point differs")
    if ends[1][2] != "12" or ends[1][:2] == ("55.755780", "37.615149"):
        raise Failure(f"the wheel did not zoom about the pointer: the view ended at {ends[1]}")
    return f"--scale 2: window {2 * w}x{2 * (h + STRIP_H)}, plus and wheel at logical points, same end view"


PLACEHOLDER = (230, 230, 225)  # the plain placeholder of a cell no level has
LOAD_GREY = (237, 236, 230)  # the package's "LOAD" picture


def zoom_over_cached_parent(args, tmp, procs, env, port):
    """Tiles that take 400 ms each: once zoom 10 is in, a zoom in shows its
    tiles scaled up in every frame until zoom 11's come, never a placeholder."""
    with open(os.devnull, "wb") as out, open(os.devnull, "wb") as err:
        viewer = procs.start([args.viewer, "--server", f"http://127.0.0.1:{port}/delay/400",
                              "--cache", os.path.join(tmp, "parent-cache"),
                              "--size", f"{VIEW_W}x{VIEW_H}", "--zoom", "10",
                              "--exit-after", "55000"],
                             env=env, stdout=out, stderr=err)
    window = find_window(env, viewer)
    window.move(VIEW_W - 5, VIEW_H - 5)

    def placeholders(pic):
        return pic.count(0, 0, VIEW_W, VIEW_H, PLACEHOLDER) + pic.count(0, 0, VIEW_W, VIEW_H, LOAD_GREY)

    def level_in(zoom):
        def check():
            pic = window.capture()
            blank = placeholders(pic)
            middle = pic.at(VIEW_W // 2, VIEW_H // 2)
            return (blank == 0 and middle[2] == zoom), f"{blank} placeholder pixels, {middle} in the middle"
        return check

    wait_for("zoom 10 complete", level_in(10), timeout=20)
    window.xdo("key", "plus")
    frames = 0
    worst = 0
    until = time.monotonic() + 0.6
    while time.monotonic() < until:
        worst = max(worst, placeholders(window.capture()))
        frames += 1
    if worst:
        raise Failure(f"a frame after the zoom in showed {worst} placeholder pixels although zoom 10 was in")
    wait_for("zoom 11 complete", level_in(11), timeout=20)
    window.xdo("key", "q")
    viewer.wait(timeout=10)
    return f"zoom over a cached parent: {frames} frames, none with a placeholder"


SLOW_MS = 4000


def slow_load(args, tmp, procs, env, port, log_path):
    """Against tiles that each take SLOW_MS to come, the window answers input
    while they load, and q closes it before they have come."""
    err_path = os.path.join(tmp, "slow.err")
    with open(os.devnull, "wb") as out, open(err_path, "wb") as err:
        viewer = procs.start([args.viewer, "--server", f"http://127.0.0.1:{port}/delay/{SLOW_MS}",
                              "--cache", os.path.join(tmp, "slow-cache"),
                              "--size", f"{VIEW_W}x{VIEW_H}", "--zoom", "10",
                              "--exit-after", "55000"],
                             env=env, stdout=out, stderr=err)
    window = find_window(env, viewer)
    window.move(300, 200)
    started = time.monotonic()

    def knob_at(zoom):
        def check():
            pic = window.capture()
            n = pic.count(29, 285 - 10 * zoom, 20, 9, NAVY)
            return (pic if n >= 60 else None), f"the slider knob is not at zoom {zoom} ({n} navy pixels)"
        return check

    wait_for("the overlay at zoom 10 before any tile", knob_at(10), timeout=SLOW_MS / 1000 * 0.8)
    # Two zoom steps while the first tiles are still on their way: each is
    # shown at once, the loads behind them are replaced.
    window.xdo("key", "plus")
    wait_for("the overlay at zoom 11 while tiles load", knob_at(11), timeout=1.0)
    window.xdo("key", "plus")
    wait_for("the overlay at zoom 12 while tiles load", knob_at(12), timeout=1.0)
    if time.monotonic() - started >= SLOW_MS / 1000:
        raise Failure("the slow tiles may have come before the zoom was shown; the check proves nothing")
    window.xdo("key", "q")
    try:
        rc = viewer.wait(timeout=SLOW_MS / 1000 * 0.5)
    except subprocess.TimeoutExpired:
        raise Failure(f"velkmap-view did not close within {SLOW_MS // 2} ms of q during a slow load")
    if rc != 0:
        raise Failure(f"velkmap-view ended with status {rc} after q during a slow load")
    return "slow tiles: zoom shown at once twice, q closed mid-load"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--tile-server", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--lsan-suppressions", required=True)
    args = parser.parse_args()

    started = time.monotonic()
    procs = Processes()
    tmp = tempfile.mkdtemp(prefix="velkmap-view-test-")
    status = 1
    try:
        steps = run(args, tmp, procs)
        print(f"{RESULT}: PASSED in {time.monotonic() - started:.1f} s ({'; '.join(steps)})")
        status = 0
    except Skip as e:
        print(f"{RESULT}: SKIPPED: {e}")
        status = 77
    except Failure as e:
        print(f"{RESULT}: FAILED: {e} (files kept in {tmp})")
    except Exception as e:  # a tool that hung or answered nonsense
        print(f"{RESULT}: FAILED: {type(e).__name__}: {e} (files kept in {tmp})")
    finally:
        procs.stop_all()
        if status != 1:
            shutil.rmtree(tmp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
