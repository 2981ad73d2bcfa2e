"""What servers answer, checked before it is used: one table of whole runs
that the Linux and the Windows program both pass. A status that is no
success, a body cut short (over TLS by a relay on the path), redirects, and
packages without a length.

Every case publishes version 2.0 with the document at
http://127.0.0.1/update.txt and 127.0.0.2 as the fallback address, on local
servers in the test's private network; https:// addresses name
updates.test, which the test points at 127.0.0.1, with a certificate from
the test's own authority."""

import io
import zipfile
from dataclasses import dataclass, field

from cutting_relay import CuttingRelay, tls12_gcm_context
from scripted_server import ScriptedServer

HOST = "updates.test"
FALLBACK = "127.0.0.2"
DOCUMENT_URL = "http://127.0.0.1/update.txt"
START = "Update Start."
SEVER = "Update Sever Error."
DOCUMENT = b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"
INNER_PROGRAM = b"the program inside the nested archive, never installed"


def package(program, nested=False):
    """Version 2.0 of `program`: "Velto20.exe", "version.txt" and
    "lang/de.txt", behind a stored archive of another "Velto20.exe" and
    "version.txt" 6.6 where `nested` (as a .jar is one)."""
    entries = []
    if nested:
        entries.append(("lib/inner.zip", archive([
            ("Velto20.exe", INNER_PROGRAM), ("version.txt", b"6.6")]),
            zipfile.ZIP_STORED))
    entries += [("Velto20.exe", program, zipfile.ZIP_DEFLATED),
                ("version.txt", b"2.0", zipfile.ZIP_DEFLATED),
                ("lang/de.txt", b"Hallo", zipfile.ZIP_DEFLATED)]
    return archive(entries)


def archive(entries):
    """A ZIP archive of (name, content[, method]) entries, with Unix modes
    so that the program stays executable."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        for name, content, *method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.create_system = 3
            info.external_attr = 0o100755 << 16
            info.compress_type = method[0] if method else zipfile.ZIP_STORED
            z.writestr(info, content)
    return data.getvalue()


def answer(body, status=b"200 OK", length=True, headers=b""):
    head = b"HTTP/1.0 " + status + b"\r\n" + headers
    if length:
        head += b"Content-Length: %d\r\n" % len(body)
    return head + b"\r\n" + body


def redirect(location, status=b"302 Found"):
    return answer(b"<p>Moved</p>\n", status,
                  headers=b"Location: " + location + b"\r\n")


class Servers:
    """The servers of one case, by name, stopped together."""

    def __init__(self, ca):
        self.ca = ca
        self.named = {}

    def plain(self, name, address, *scripts):
        self.named[name] = ScriptedServer(address, scripts)

    def tls(self, name, address, *scripts, context=None):
        if context is None:
            context = tls12_gcm_context(self.ca.issue(HOST))
        self.named[name] = ScriptedServer(address, scripts, port=443,
                                          tls=context)

    def relay(self, name, address, target, cut_after):
        self.named[name] = CuttingRelay(address, (target, 443), cut_after)

    def requests(self, name):
        """The first lines of the updater's requests that server `name`
        read; a browser's (Wine's takes the address of the browser step)
        have one blank before the protocol name, not three."""
        lines = [r.split(b"\r\n")[0].decode(errors="replace")
                 for r in self.named[name].requests]
        return [line for line in lines if line.endswith("   HTTP/1.0")]

    def ranges(self, name):
        """The Range field of each of the updater's requests that server
        `name` read, None where it had none."""
        found = []
        for request in self.named[name].requests:
            lines = request.decode(errors="replace").split("\r\n")
            if not lines[0].endswith("   HTTP/1.0"):
                continue
            values = [line[len("Range: "):] for line in lines
                      if line.startswith("Range: ")]
            found.append(values[0] if values else None)
        return found

    def stop(self):
        for server in self.named.values():
            server.stop()


@dataclass
class Case:
    name: str
    package_url: str
    serve: object          # (Servers, program) -> None: starts the servers
    boxes: list            # the texts shown, in order
    updated: bool          # version 2.0 installed
    browser: bool = False  # the package's URL goes to the browser, the
                           # copy stays open
    log: list = field(default_factory=list)  # parts of log lines, in order
    requests: dict = field(default_factory=dict)  # server: first lines
    # server: the Range field of each request of the updater's (None
    # without one)
    ranges: dict = field(default_factory=dict)
    # starts the servers of a run before this one, whose package download
    # fails on both addresses and ends in the browser step
    earlier: object = None


def _server_error(servers, program):
    page = answer(b"<h1>Internal Server Error</h1>\n",
                  b"500 Internal Server Error")
    servers.plain("first", "127.0.0.1", [DOCUMENT], [page])
    servers.plain("fallback", FALLBACK, [page])


def _missing_document(servers, program):
    page = answer(b"Version=9\n", b"404 Not Found", length=False)
    servers.plain("first", "127.0.0.1", [page])
    servers.plain("fallback", FALLBACK, [page])


def _redirect_chain(servers, program):
    servers.plain("first", "127.0.0.1", [DOCUMENT],
                  [redirect(b"http://127.0.0.3/r/u.zip")])
    servers.plain("other", "127.0.0.3",
                  [redirect(b"../files/u.zip", b"301 Moved Permanently")],
                  [answer(package(program))])


def _https_to_http(servers, program):
    servers.plain("first", "127.0.0.1", [DOCUMENT], [answer(package(program))])
    servers.tls("tls", "127.0.0.1", [redirect(b"http://127.0.0.1/u.zip")])
    servers.tls("tls fallback", FALLBACK, [answer(package(program))])


def _no_length(servers, program):
    servers.plain("first", "127.0.0.1", [DOCUMENT],
                  [answer(package(program), length=False)])


def _no_length_over_tls(servers, program):
    servers.plain("first", "127.0.0.1", [DOCUMENT])
    servers.tls("tls", "127.0.0.1",
                [answer(package(program), length=False)])


def _no_length_cut(servers, program):
    servers.plain("first", "127.0.0.1", [DOCUMENT])
    cut = [answer(package(program), length=False), "cut"]
    servers.tls("tls", "127.0.0.1", cut)
    servers.tls("tls fallback", FALLBACK, cut)


def _nested_archive_cut(servers, program):
    body = package(program, nested=True)
    inner_end = body.index(b"PK\x05\x06") + 22  # the nested archive's end
    header = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)
    # Each part goes out in records of its own: the relay can cut right
    # after the nested archive.
    script = [header, body[:inner_end], body[inner_end:]]
    servers.plain("first", "127.0.0.1", [DOCUMENT])
    servers.tls("server", "127.0.0.5", script)
    servers.tls("fallback server", "127.0.0.6", script)
    cut_after = len(header) + inner_end
    servers.relay("relay", "127.0.0.1", "127.0.0.5", cut_after)
    servers.relay("fallback relay", FALLBACK, "127.0.0.6", cut_after)
    servers.cut_after = cut_after


ETAG = b'"61e-2a"'


def resumable(body, etag=ETAG):
    """The whole of `body`, with its length and an ETag: an answer that a
    download can go on from."""
    return answer(body, headers=b"ETag: " + etag + b"\r\n")


def rest(body, first, etag=ETAG):
    """The answer to a request for `body` from byte `first` on."""
    return answer(body[first:], b"206 Partial Content",
                  headers=b"Content-Range: bytes %d-%d/%d\r\nETag: %s\r\n"
                  % (first, len(body) - 1, len(body), etag))


def cut_half_way(body, etag=ETAG):
    """A script that sends the first half of `body` and then resets the
    connection."""
    whole = resumable(body, etag)
    return [whole[:len(whole) - len(body) // 2], ("pause", 0.3), "reset"]


def _resumed_at_the_fallback(servers, program):
    body = package(program)
    servers.plain("first", "127.0.0.1", [DOCUMENT], cut_half_way(body))
    servers.plain("fallback", FALLBACK, [rest(body, len(body) - len(body) // 2)])


def _range_ignored(servers, program):
    body = package(program)
    servers.plain("first", "127.0.0.1", [DOCUMENT], cut_half_way(body))
    servers.plain("fallback", FALLBACK, [resumable(body)], [resumable(body)])


def _cut_on_both(servers, program):
    body = package(program)
    servers.plain("first", "127.0.0.1", [DOCUMENT], cut_half_way(body))
    servers.plain("fallback", FALLBACK, [])


def _resumed_next_start(servers, program):
    body = package(program)
    servers.plain("first", "127.0.0.1", [DOCUMENT],
                  [rest(body, len(body) - len(body) // 2)])


def _changed_since(servers, program):
    body = package(program + b"\0")
    servers.plain("first", "127.0.0.1", [DOCUMENT],
                  [resumable(body, b'"62-b"')], [resumable(body, b'"62-b"')])


CASES = [
    Case("a 500 for the package", "http://127.0.0.1/u.zip", _server_error,
         [START, SEVER], False, browser=True,
         log=['package attempt 1: 127.0.0.1:80 "HTTP/1.0 500 Internal Server '
              'Error", 0 bytes',
              'failed: other: The server answered "HTTP/1.0 500 Internal '
              'Server Error"',
              'package attempt 2: 127.0.0.2:80 "HTTP/1.0 500 Internal Server '
              'Error"',
              "package: received from neither address"],
         requests={"fallback": ["GET /u.zip   HTTP/1.0"]}),
    Case("a 404 page naming a version for the document",
         "http://127.0.0.1/u.zip", _missing_document, [SEVER], False,
         log=['document attempt 1: 127.0.0.1:80 "HTTP/1.0 404 Not Found", 0 '
              'bytes',
              'failed: not-found: The server answered "HTTP/1.0 404 Not '
              'Found"',
              'document: version "" is not newer than "1.0"'],
         requests={"first": ["GET /update.txt   HTTP/1.0"],
                   "fallback": ["GET /update.txt   HTTP/1.0"]}),
    Case("redirects to the package on another host",
         "http://127.0.0.1/latest/u.zip", _redirect_chain, [START], True,
         log=['package attempt 1: 127.0.0.1:80 "HTTP/1.0 302 Found" '
              "redirects to http://127.0.0.3/r/u.zip",
              'package attempt 1: 127.0.0.3:80 "HTTP/1.0 301 Moved '
              'Permanently" redirects to http://127.0.0.3/files/u.zip',
              'package attempt 1: 127.0.0.3:80 "HTTP/1.0 200 OK"'],
         requests={"first": ["GET /update.txt   HTTP/1.0",
                             "GET /latest/u.zip   HTTP/1.0"],
                   "other": ["GET /r/u.zip   HTTP/1.0",
                             "GET /files/u.zip   HTTP/1.0"]}),
    Case("a redirect from https to http", f"https://{HOST}/u.zip",
         _https_to_http, [START], True,
         log=[f'package attempt 1: {HOST}:443 "HTTP/1.0 302 Found", 0 bytes',
              f"failed: other: The server redirected from https://{HOST}/"
              "u.zip to http://127.0.0.1/u.zip (from https to plain http), "
              "which is not followed",
              'package attempt 2: 127.0.0.2:443 "HTTP/1.0 200 OK"'],
         requests={"first": ["GET /update.txt   HTTP/1.0"],
                   "tls fallback": ["GET /u.zip   HTTP/1.0"]}),
    Case("a package without Content-Length", "http://127.0.0.1/u.zip",
         _no_length, [START], True),
    Case("a package without Content-Length over TLS, closed with "
         "close_notify", f"https://{HOST}/u.zip", _no_length_over_tls,
         [START], True),
    Case("a package without Content-Length over TLS, cut without "
         "close_notify", f"https://{HOST}/u.zip", _no_length_cut,
         [START, SEVER], False, browser=True,
         log=["failed: damaged: The server ended the connection without "
              "closing its TLS session",
              "package: received from neither address"]),
    Case("an HTTPS package cut by a relay right after a nested archive",
         f"https://{HOST}/u.zip", _nested_archive_cut, [START, SEVER], False,
         browser=True,
         log=[f'package attempt 1: {HOST}:443 "HTTP/1.0 200 OK"',
              "failed: damaged: The server ended the connection without "
              "closing its TLS session",
              'package attempt 2: 127.0.0.2:443 "HTTP/1.0 200 OK"',
              "package: received from neither address"],
         requests={"server": ["GET /u.zip   HTTP/1.0"],
                   "fallback server": ["GET /u.zip   HTTP/1.0"]}),
    Case("a package cut half-way, its rest from the fallback address",
         "http://127.0.0.1/u.zip", _resumed_at_the_fallback, [START], True,
         log=['package attempt 1: 127.0.0.1:80 "HTTP/1.0 200 OK"',
              'package attempt 2: 127.0.0.2:80 "HTTP/1.0 206 Partial '
              'Content"',
              "bytes kept"],
         ranges={"first": [None, None], "fallback": ["bytes=HALF-"]}),
    Case("a package cut half-way, a fallback that ignores the range",
         "http://127.0.0.1/u.zip", _range_ignored, [START], True,
         log=['package attempt 2: 127.0.0.2:80 "HTTP/1.0 200 OK"',
              "started over: The server did not send the bytes asked for: "
              '\"HTTP/1.0 200 OK\"'],
         ranges={"fallback": ["bytes=HALF-", None]}),
    Case("a package cut half-way in the run before, its rest at the next "
         "start", "http://127.0.0.1/u.zip", _resumed_next_start, [START],
         True, earlier=_cut_on_both,
         log=['package attempt 1: 127.0.0.1:80 "HTTP/1.0 206 Partial '
              'Content"', "went on after the"],
         ranges={"first": [None, "bytes=HALF-"]}),
    Case("a package cut half-way in the run before and changed since",
         "http://127.0.0.1/u.zip", _changed_since, [START], True,
         earlier=_cut_on_both,
         log=['package attempt 1: 127.0.0.1:80 "HTTP/1.0 200 OK"',
              "started over: The server did not send the bytes asked for"],
         ranges={"first": [None, "bytes=HALF-", None]}),
]


def settings(case):
    """The settings file of `case`."""
    return "\r\n".join([case.package_url, "1.0", DOCUMENT_URL,
                        FALLBACK]) + "\r\n"


def runs(case):
    """The runs of `case` in order: with an earlier one first where it has
    one."""
    if not case.earlier:
        return [case]
    earlier = Case(case.name + " (the run before)", case.package_url,
                   case.earlier, [START, SEVER], False, browser=True,
                   log=["bytes are kept; the next download goes on from "
                        "there"])
    return [earlier, case]


def start_servers(case, ca, program):
    servers = Servers(ca)
    try:
        case.serve(servers, program)
    except BaseException:
        servers.stop()
        raise
    return servers


def check_servers(test, case, servers, program):
    """What the case's servers were asked (HALF in a Range stands for the
    first byte of the package's second half), and where a relay cut, that
    it cut right after the nested archive."""
    for name, lines in case.requests.items():
        test.assertEqual(servers.requests(name), lines, name)
    body = package(program)
    half = str(len(body) - len(body) // 2)
    for name, ranges in case.ranges.items():
        expected = [r.replace("HALF", half) if r else r for r in ranges]
        test.assertEqual(servers.ranges(name), expected, name)
    for name in ("relay", "fallback relay"):
        if name in servers.named:
            test.assertEqual(servers.named[name].cut_at, [servers.cut_after],
                             name)


def check_log(test, case, log):
    """The case's parts of lines in `log`, the text of update.log, in
    order."""
    at = 0
    for part in case.log:
        found = log.find(part, at)
        test.assertNotEqual(found, -1, f"{part!r} missing (in order) in:\n"
                            f"{log}")
        at = found + len(part)
