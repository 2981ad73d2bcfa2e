"""A web server on port 80 that answers Range requests (one range, with
If-Range against its ETag) the way a test asks: rightly, with other bytes
than those asked for, cut half-way, or with the package swapped for another
right after the first request for it."""

import http.server
import re
import threading
import zlib


class RangeServer:
    def __init__(self, files, address="127.0.0.1", mode="right",
                 swapped=None):
        """`files`: path -> bytes. `mode`: "right", "wrong" (each part
        from one byte further on), "cut" (each part closed half-way) or
        "swap" (/u.zip becomes `swapped` after its first request)."""
        self.files = dict(files)
        self.mode = mode
        self.swapped = swapped
        self.ranges = []  # the Range of each request for /u.zip, or None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.answer(self)

        self.httpd = http.server.ThreadingHTTPServer((address, 80), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever,
                                       daemon=True)
        self.thread.start()

    def answer(self, request):
        path = request.path
        body = self.files.get(path)
        if body is None:
            request.send_error(404)
            return
        asked = request.headers.get("Range")
        if path == "/u.zip":
            self.ranges.append(asked)
            if self.mode == "swap" and len(self.ranges) == 1:
                self.files[path] = self.swapped
        etag = '"%08x"' % zlib.crc32(body)
        match = re.fullmatch(r"bytes=(\d*)-(\d*)", asked or "")
        if_range = request.headers.get("If-Range")
        if not match or (if_range and if_range != etag):
            self.send(request, 200, etag, body, [])
            return
        first, last = match.groups()
        total = len(body)
        if first == "":
            first, last = max(total - int(last), 0), total - 1
        else:
            first, last = int(first), min(int(last or total - 1), total - 1)
        part = body[first:last + 1]
        if self.mode == "wrong":
            part = body[first + 1:last + 2]
        headers = [("Content-Range", f"bytes {first}-{last}/{total}")]
        if self.mode == "cut":
            self.send(request, 206, etag, part[:len(part) // 2], headers,
                      length=len(part))
            return
        self.send(request, 206, etag, part, headers)

    @staticmethod
    def send(request, status, etag, body, headers, length=None):
        request.send_response(status)
        request.send_header("Content-Length",
                            str(len(body) if length is None else length))
        request.send_header("ETag", etag)
        for name, value in headers:
            request.send_header(name, value)
        request.end_headers()
        try:
            request.wfile.write(body)
        except OSError:
            pass  # the updater had what it wanted

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
