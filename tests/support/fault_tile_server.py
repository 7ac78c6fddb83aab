#!/usr/bin/env python3
"""Loopback tile server for the tests: generated tiles, and faults chosen by path.

A path is a chain of modifiers ending in a body:

  bodies     Z/X/Y.png      a solid 256x256 PNG whose colour encodes the tile:
                            red = X mod 256, green = Y mod 256, blue = Z
             Z/X/Y@2x.png   the same as a solid 512x512 PNG, blue = Z + 128
             blob/N.png     the 8-byte PNG signature, then N filler bytes
             pos/Z/X/Y.png  a 256x256 PNG whose pixels tell where they are:
                            red = column in the tile, green = row, blue =
                            (X mod 16) * 16 + Y mod 16
             bomb/N.png     a PNG of a few KB that declares N x N pixels
             html           an HTML error page (status 404 unless set)
             empty          no body at all
  content    status/NNN     answer with this status (png404/... is status/404/...)
             marker-at/N    N bytes of HTML before the body
             first-html     the first request for the whole path gets the HTML
                            page instead; later ones get the body
             proxy-auth     a request without a Proxy-Authorization header gets
                            407 and an HTML page, as an authenticating proxy
                            answers; one with it gets the body
             garbage/N      N bytes of junk after the body
             endless        after the body, filler for ever at full speed; no
                            Content-Length, so the body has no end
  redirects  redirect/REST  302 to /REST
             redirect-loop  302 to the path itself, for ever
             redirect-file  302 to a file: URL
             redirect-to/file/REST        302 to file:///REST
             redirect-to/SCHEME/PORT/REST 302 to SCHEME://127.0.0.1:PORT/REST
  headers    header-flood   header lines at full speed (64 MiB at most, then
                            silence); the header block never ends
             header-line/N  one header line of N bytes
  caching    retry-after/N  status 429 (unless status/NNN names another) with
                            "Retry-After: N" (seconds)
             retry-date/N   the same with an HTTP date N seconds from now
             etag/TAG       "ETag: \"TAG\"" and a fixed Last-Modified; a request
                            whose If-None-Match or If-Modified-Since matches
                            gets 304 with no body (If-None-Match, when sent,
                            decides alone)
             max-age/N      "Cache-Control: max-age=N"
             cache/TEXT     "Cache-Control: TEXT", TEXT percent-decoded
                            ("cache/max-age%3D60%2Cmust-revalidate")
             expires/N      "Expires:" an HTTP date N seconds from now
             expires-raw/TEXT  "Expires: TEXT", percent-decoded
             retry-raw/TEXT status 429 (unless status/NNN names another) with
                            "Retry-After: TEXT", percent-decoded
             once-429/N     the first request with this modifier that the server
                            sees, whatever its path, gets 429 and "Retry-After:
                            N"; every later one the body
             hold-off/NNN/S every request for the whole path in the S seconds
                            from its first one gets status NNN and "Retry-After:"
                            the whole seconds left of them (rounded up); later
                            ones get the body
             sub/NAME       nothing but a place for a URL template's {s}
  delivery   delay/MS       wait MS ms before answering
             segments/N     write the body in N-byte pieces, flushed one by one
             trickle/MS     write 64-byte pieces MS ms apart
             drip/MS        the first 4096 bytes of the body at once, then one
                            byte every MS ms
             drip-headers/MS  the status line and headers one byte every MS ms
             chunked        chunked transfer encoding
             close          end the connection after the answer
             stall          send half the body, then hold the connection silent
             short          announce 1000 bytes more than are sent, then close
             reset          send 2048 bytes, then reset the connection (RST)

Requests may come in proxy form (absolute URL); the path is taken from it.
The server listens on 127.0.0.1 at a free port below 32768 (outside Linux's
ephemeral range), so that a 16-bit signed proxy port can name it too.
Every request is appended as one JSON line to the --log file before it is
answered: method, target, path, version and headers; a connection that opens
with a TLS handshake is logged as {"tls": true}. With --connections FILE,
every accepted connection is appended there as one JSON line before its
first request is read. With --tls-cert and --tls-key the server speaks
HTTPS only; a connection's line then tells whether its handshake succeeded
and whether it resumed an earlier TLS session. No answer is sent for longer
than SEND_SECONDS, whatever its mode. On start the server prints "port N" on
standard output, and it ends by itself when its parent process does.
--body PATH prints the body PATH would get (not for endless bodies).
"""

import argparse
import errno
import json
import math
import os
import random
import socket
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from email.utils import formatdate
from urllib.parse import unquote, urlsplit

HTML_PAGE = (b"<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
             b"<body><h1>Not Found</h1><p>The requested tile is not on this server.</p>"
             b"</body></html>\n")
FILLER = bytes(range(256))
SIGNATURE = b"\x89PNG\r\n\x1a\n"
JUNK = b"\x00\xff junk after the image \r\n\x1a\n"
# The Last-Modified of every etag/ answer.
LAST_MODIFIED = "Sun, 06 Nov 1994 08:49:37 GMT"
# Bytes sent at once before a drip begins.
DRIP_AFTER = 4096
# The longest any one answer is sent for; ends endless bodies and floods even
# when the client never goes away.
SEND_SECONDS = 60
# The most header bytes a flood sends, whatever the client takes.
FLOOD_BYTES = 64 * 1024 * 1024


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def solid_png(rgb, size=256):
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    row = b"\x00" + bytes(rgb) * size
    return (SIGNATURE + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(row * size, 9)) + png_chunk(b"IEND", b""))


_tiles = {}
_tiles_lock = threading.Lock()


def tile_png(z, x, y):
    key = (z, x, y)
    with _tiles_lock:
        if key not in _tiles:
            _tiles[key] = solid_png((x & 255, y & 255, z & 255))
        return _tiles[key]


def tile_png_2x(z, x, y):
    """The 512-pixel tile of "z/x/y@2x.png": its blue is z + 128, so a cell
    tells which of the two it shows."""
    key = ("2x", z, x, y)
    with _tiles_lock:
        if key not in _tiles:
            _tiles[key] = solid_png((x & 255, y & 255, (z + 128) & 255), 512)
        return _tiles[key]


def position_png(z, x, y):
    key = ("pos", z, x, y)
    with _tiles_lock:
        if key not in _tiles:
            tile = ((x & 15) << 4) | (y & 15)
            rows = b"".join(b"\x00" + bytes(v for i in range(256) for v in (i, j, tile))
                            for j in range(256))
            header = struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0)
            _tiles[key] = (SIGNATURE + png_chunk(b"IHDR", header) +
                           png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b""))
        return _tiles[key]


def bomb_png(n):
    """Declares n x n RGB pixels; its image data is the start of the zero
    rows that size needs, so a decoder that trusts the header allocates for
    all of them before it finds the data short."""
    key = ("bomb", n)
    with _tiles_lock:
        if key not in _tiles:
            header = struct.pack(">IIBBBBB", n, n, 8, 2, 0, 0, 0)
            row = b"\x00" * (1 + 3 * n)
            squeeze = zlib.compressobj(9)
            data = squeeze.compress(row * 256) + squeeze.flush(zlib.Z_SYNC_FLUSH)
            _tiles[key] = (SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) +
                           png_chunk(b"IEND", b""))
        return _tiles[key]


def html_filler(n):
    unit = b"<p>this is not a tile</p>\n"
    return (unit * (n // len(unit) + 1))[:n]


class Body:
    """A body as pieces, so a 50 MB blob never sits in memory whole."""

    def __init__(self, length, pieces):
        self.length = length
        self.pieces = pieces  # a function returning an iterator of bytes

    @staticmethod
    def of(data):
        return Body(len(data), lambda: iter([data]))

    def prefixed(self, prefix):
        inner = self
        length = None if inner.length is None else len(prefix) + inner.length
        return Body(length, lambda: _chain([prefix], inner.pieces()))

    def followed_by(self, data):
        inner = self
        length = None if inner.length is None else inner.length + len(data)
        return Body(length, lambda: _chain(inner.pieces(), [data]))

    def without_end(self):
        """The body, then filler for ever; its length is unknown."""
        inner = self

        def pieces():
            yield from inner.pieces()
            block = FILLER * 256
            while True:
                yield block
        return Body(None, pieces)

    def read_all(self):
        if self.length is None:
            raise ValueError("an endless body has no end to print")
        return b"".join(self.pieces())


def _chain(first, rest):
    yield from first
    yield from rest


def repeated(unit, n):
    return (unit * (n // len(unit) + 1))[:n]


def blob_body(n):
    def pieces():
        yield SIGNATURE
        left = n
        block = FILLER * 256
        while left > 0:
            piece = block[:min(left, len(block))]
            left -= len(piece)
            yield piece
    return Body(8 + n, pieces)


class Plan:
    """What one path asks for, parsed from its modifiers."""

    def __init__(self):
        self.status = None
        self.body = None
        self.content_type = "image/png"
        self.redirect = None
        self.delay_ms = 0
        self.segment = None
        self.trickle_ms = None
        self.chunked = False
        self.fault = None
        self.first_html = False
        self.proxy_auth = False
        self.garbage = 0
        self.endless = False
        self.header_flood = False
        self.header_line = 0
        self.drip_ms = None
        self.drip_headers_ms = None
        self.close = False
        self.retry_after = None
        self.retry_date = None
        self.etag = None
        self.max_age = None
        self.cache_control = None
        self.expires = None
        self.retry_raw = None
        self.once_429 = None
        self.hold_off = None


def plan_for(path):
    parts = [p for p in path.split("?")[0].split("/") if p]
    plan = Plan()
    prefixes = []
    i = 0
    while i < len(parts):
        word = parts[i]
        arg = parts[i + 1] if i + 1 < len(parts) else ""
        if word == "png404":
            plan.status = 404
            i += 1
        elif word == "status":
            plan.status = int(arg)
            i += 2
        elif word == "marker-at":
            prefixes.append(html_filler(int(arg)))
            i += 2
        elif word == "retry-after":
            plan.retry_after = int(arg)
            i += 2
        elif word == "retry-date":
            plan.retry_date = int(arg)
            i += 2
        elif word == "etag":
            plan.etag = arg
            i += 2
        elif word == "max-age":
            plan.max_age = int(arg)
            i += 2
        elif word == "cache":
            plan.cache_control = unquote(arg)
            i += 2
        elif word == "expires":
            plan.expires = formatdate(time.time() + int(arg), usegmt=True)
            i += 2
        elif word == "expires-raw":
            plan.expires = unquote(arg)
            i += 2
        elif word == "retry-raw":
            plan.retry_raw = unquote(arg)
            i += 2
        elif word == "once-429":
            plan.once_429 = int(arg)
            i += 2
        elif word == "hold-off":
            plan.hold_off = (int(arg), int(parts[i + 2]) if i + 2 < len(parts) else 1)
            i += 3
        elif word == "sub":
            i += 2
        elif word == "first-html":
            plan.first_html = True
            i += 1
        elif word == "proxy-auth":
            plan.proxy_auth = True
            i += 1
        elif word == "redirect":
            plan.redirect = "/" + "/".join(parts[i + 1:])
            return plan
        elif word == "redirect-loop":
            plan.redirect = path
            return plan
        elif word == "redirect-file":
            plan.redirect = "file:///etc/hostname"
            return plan
        elif word == "redirect-to":
            if arg == "file":
                plan.redirect = "file:///" + "/".join(parts[i + 2:])
            else:
                port = parts[i + 2] if i + 2 < len(parts) else "1"
                plan.redirect = "%s://127.0.0.1:%s/%s" % (arg, port, "/".join(parts[i + 3:]))
            return plan
        elif word == "garbage":
            plan.garbage = int(arg)
            i += 2
        elif word == "endless":
            plan.endless = True
            i += 1
        elif word == "header-flood":
            plan.header_flood = True
            i += 1
        elif word == "header-line":
            plan.header_line = int(arg)
            i += 2
        elif word == "drip":
            plan.drip_ms = int(arg)
            i += 2
        elif word == "drip-headers":
            plan.drip_headers_ms = int(arg)
            i += 2
        elif word == "delay":
            plan.delay_ms = int(arg)
            i += 2
        elif word == "segments":
            plan.segment = max(1, int(arg))
            i += 2
        elif word == "trickle":
            plan.trickle_ms = int(arg)
            i += 2
        elif word == "chunked":
            plan.chunked = True
            i += 1
        elif word == "close":
            plan.close = True
            i += 1
        elif word in ("stall", "short", "reset"):
            plan.fault = word
            i += 1
        elif word == "blob":
            plan.body = blob_body(int(arg.split(".")[0]))
            break
        elif word == "pos":
            try:
                z, x, y = int(parts[i + 1]), int(parts[i + 2]), int(parts[i + 3].split(".")[0])
            except (IndexError, ValueError):
                z, x, y = 0, 0, 0
            plan.body = Body.of(position_png(z, x, y))
            break
        elif word == "bomb":
            plan.body = Body.of(bomb_png(int(arg.split(".")[0])))
            break
        elif word == "html":
            plan.body = Body.of(HTML_PAGE)
            plan.content_type = "text/html"
            if plan.status is None:
                plan.status = 404
            break
        elif word == "empty":
            plan.body = Body.of(b"")
            break
        else:
            double = len(parts) > i + 2 and parts[i + 2].split(".")[0].endswith("@2x")
            try:
                z, x, y = int(parts[i]), int(parts[i + 1]), int(parts[i + 2].split(".")[0].removesuffix("@2x"))
            except (IndexError, ValueError):
                z, x, y = 0, 0, 0
            plan.body = Body.of(tile_png_2x(z, x, y) if double else tile_png(z, x, y))
            break
    if plan.body is None:
        plan.body = Body.of(tile_png(0, 0, 0))
    for prefix in reversed(prefixes):
        plan.body = plan.body.prefixed(prefix)
        plan.content_type = "text/html"
    if plan.garbage:
        plan.body = plan.body.followed_by(repeated(JUNK, plan.garbage))
    if plan.endless:
        plan.body = plan.body.without_end()
    if plan.status is None:
        plan.status = 429 if (plan.retry_after is not None or plan.retry_date is not None
                              or plan.retry_raw is not None) else 200
    return plan


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fault-tile-server"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body go out as separate writes; without this a reused
        # connection waits for the client's delayed acknowledgement each time.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def handle_one_request(self):
        try:
            # A TLS socket hands out decrypted bytes and takes no flags.
            first = b"" if self.server.tls is not None else self.connection.recv(1, socket.MSG_PEEK)
        except OSError:
            self.close_connection = True
            return
        if first == b"\x16" and self.server.tls is None:
            self.server.record({"tls": True})
            self.close_connection = True
            return
        super().handle_one_request()

    def do_GET(self):
        target = self.path
        path = urlsplit(target).path if "://" in target else target
        self.server.record({
            "method": self.command,
            "target": target,
            "path": path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
        })
        plan = plan_for(path)
        latency = self.server.latency_ms + plan.delay_ms
        if latency:
            time.sleep(latency / 1000.0)
        if plan.redirect is not None:
            self.send_response(302)
            self.send_header("Location", plan.redirect)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status, body, content_type = plan.status, plan.body, plan.content_type
        headers = []
        if plan.first_html and self.server.first_time(path):
            status, body, content_type = 404, Body.of(HTML_PAGE), "text/html"
        if plan.proxy_auth and self.headers.get("Proxy-Authorization") is None:
            status, body, content_type = 407, Body.of(HTML_PAGE), "text/html"
            headers.append(("Proxy-Authenticate", 'Basic realm="tiles"'))
        if plan.retry_after is not None:
            headers.append(("Retry-After", str(plan.retry_after)))
        if plan.retry_date is not None:
            headers.append(("Retry-After", formatdate(time.time() + plan.retry_date, usegmt=True)))
        if plan.once_429 is not None and self.server.first_time("once-429"):
            status = 429
            headers.append(("Retry-After", str(plan.once_429)))
        if plan.hold_off is not None:
            left = self.server.held_for(path, plan.hold_off[1])
            if left > 0:
                status = plan.hold_off[0]
                headers.append(("Retry-After", str(math.ceil(left))))
        if plan.max_age is not None:
            headers.append(("Cache-Control", "max-age=%d" % plan.max_age))
        if plan.cache_control is not None:
            headers.append(("Cache-Control", plan.cache_control))
        if plan.expires is not None:
            headers.append(("Expires", plan.expires))
        if plan.retry_raw is not None:
            headers.append(("Retry-After", plan.retry_raw))
        if plan.etag is not None:
            tag = '"%s"' % plan.etag
            headers.append(("ETag", tag))
            headers.append(("Last-Modified", LAST_MODIFIED))
            # If-None-Match, when sent, decides alone.
            match = self.headers.get("If-None-Match")
            if (match == tag if match is not None else
                    self.headers.get("If-Modified-Since") == LAST_MODIFIED):
                status, body = 304, Body.of(b"")
        headers.append(("Content-Type", content_type))
        if plan.close:
            headers.append(("Connection", "close"))
            self.close_connection = True
        if plan.header_line:
            headers.append(("X-Big", repeated(b"h", plan.header_line).decode()))
        if plan.chunked:
            headers.append(("Transfer-Encoding", "chunked"))
        elif body.length is None:
            # The body ends only when the connection does.
            headers.append(("Connection", "close"))
            self.close_connection = True
        elif status == 304:
            pass
        else:
            extra = 1000 if plan.fault == "short" else 0
            headers.append(("Content-Length", str(body.length + extra)))
        deadline = time.monotonic() + SEND_SECONDS
        try:
            if not self.send_head(plan, status, headers, deadline):
                return
        except OSError:
            self.close_connection = True
            return
        self.send_body(plan, body, deadline)

    def send_head(self, plan, status, headers, deadline):
        """Sends the status line and headers; False when the block never ended."""
        reason = self.responses.get(status, ("",))[0]
        lines = ["HTTP/1.1 %d %s" % (status, reason), "Server: " + self.server_version,
                 "Date: " + self.date_time_string()]
        lines += ["%s: %s" % (k, v) for k, v in headers]
        head = ("\r\n".join(lines) + "\r\n").encode("latin-1")
        out = self.wfile
        if plan.drip_headers_ms is not None:
            for k in range(len(head)):
                out.write(head[k:k + 1])
                out.flush()
                time.sleep(plan.drip_headers_ms / 1000.0)
                if time.monotonic() > deadline:
                    self.close_connection = True
                    return False
        else:
            out.write(head)
        if plan.header_flood:
            n = 0
            sent = 0
            while time.monotonic() < deadline and sent < FLOOD_BYTES:
                lines = b"".join(b"X-Flood-%d: %s\r\n" % (n + k, FILLER[32:96].hex().encode())
                                 for k in range(64))
                out.write(lines)
                out.flush()
                n += 64
                sent += len(lines)
            # A client that takes it all is held on a silent connection, so
            # that it cannot end the flood as a normal response.
            while time.monotonic() < deadline:
                time.sleep(0.5)
            self.close_connection = True
            return False
        out.write(b"\r\n")
        out.flush()
        return True

    def send_body(self, plan, body, deadline):
        out = self.wfile
        limit = None
        if plan.fault == "stall":
            limit = body.length // 2
        elif plan.fault == "reset":
            limit = 2048
        sent = 0
        try:
            for data in body.pieces():
                if limit is not None and sent + len(data) > limit:
                    data = data[:limit - sent]
                for piece, pause in self.paced(plan, data, sent):
                    if plan.chunked:
                        out.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    else:
                        out.write(piece)
                    out.flush()
                    sent += len(piece)
                    if pause:
                        time.sleep(pause)
                    if time.monotonic() > deadline:
                        self.close_connection = True
                        return
                if limit is not None and sent >= limit:
                    break
            if plan.chunked and plan.fault is None:
                out.write(b"0\r\n\r\n")
                out.flush()
        except OSError:
            self.close_connection = True
            return
        if plan.fault == "stall":
            time.sleep(120)
            self.close_connection = True
        elif plan.fault == "short":
            self.close_connection = True
        elif plan.fault == "reset":
            # Let the bytes reach the client before the reset overtakes them.
            time.sleep(0.3)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True


    @staticmethod
    def paced(plan, data, sent):
        """The pieces data goes out in, each with the pause after it."""
        if plan.drip_ms is not None:
            at_once = max(0, min(len(data), DRIP_AFTER - sent))
            if at_once:
                yield data[:at_once], 0
            for k in range(at_once, len(data)):
                yield data[k:k + 1], plan.drip_ms / 1000.0
            return
        if plan.trickle_ms is not None:
            step, pause = 64, plan.trickle_ms / 1000.0
        else:
            step, pause = plan.segment or len(data) or 1, 0
        for start in range(0, len(data), step):
            yield data[start:start + step], pause


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
    allow_reuse_address = False

    def __init__(self, address, log_path, latency_ms, connections_path=None, tls=None):
        super().__init__(address, Handler)
        self.log_path = log_path
        self.latency_ms = latency_ms
        self.connections_path = connections_path
        self.tls = tls
        self.log_lock = threading.Lock()
        self.seen = set()
        self.held = {}

    def finish_request(self, request, client_address):
        # Runs on the connection's own thread, so a slow handshake holds up
        # no other client.
        entry = {"tls": self.tls is not None}
        if self.tls is not None:
            request.settimeout(SEND_SECONDS)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
                entry["handshake"] = True
                entry["resumed"] = bool(request.session_reused)
            except (OSError, ValueError):
                # The plain socket went to the failed TLS one, which is gone.
                entry["handshake"] = False
        if self.connections_path:
            with self.log_lock:
                with open(self.connections_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")
        if self.tls is None:
            super().finish_request(request, client_address)
            return
        # The TLS socket took over the descriptor: close it here, the plain
        # socket that the caller shuts down is empty.
        if not entry["handshake"]:
            return
        try:
            super().finish_request(request, client_address)
        finally:
            request.close()

    def record(self, entry):
        with self.log_lock:
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def first_time(self, path):
        with self.log_lock:
            if path in self.seen:
                return False
            self.seen.add(path)
            return True

    def held_for(self, path, seconds):
        """Seconds left of the hold on path, which began at its first request."""
        now = time.monotonic()
        with self.log_lock:
            start = self.held.setdefault(path, now)
        return start + seconds - now

    def handle_error(self, request, client_address):
        pass


def exit_with_parent():
    """Ends the server when the test that started it is gone, even by a crash."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", help="file that receives one JSON line per request")
    parser.add_argument("--latency-ms", type=int, default=0, help="added before every answer")
    parser.add_argument("--body", help="print the body this path gets, and exit")
    parser.add_argument("--connections", help="file that receives one JSON line per connection")
    parser.add_argument("--tls-cert", help="PEM certificate: speak HTTPS")
    parser.add_argument("--tls-key", help="PEM private key of --tls-cert")
    args = parser.parse_args()
    if args.body is not None:
        sys.stdout.buffer.write(plan_for(args.body).body.read_all())
        return
    if not args.log:
        parser.error("--log is required")
    tls = None
    if args.tls_cert:
        import ssl
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    server = None
    for _ in range(500):
        try:
            server = Server(("127.0.0.1", random.randint(20000, 32767)), args.log, args.latency_ms,
                            args.connections, tls)
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
    if server is None:
        sys.exit("no free port below 32768")
    threading.Thread(target=exit_with_parent, daemon=True).start()
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
