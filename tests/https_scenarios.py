"""The HTTPS cases that the Linux and the Windows program both pass, as one
table, and the servers each case needs.

Every case publishes version 2.0 under https://updates.test/ (a name the
test points at 127.0.0.1) with 127.0.0.2 as the fallback address, and runs
the updater once; the fetch of the document alone is also run through a
helper program that reports each attempt, so that the reason of a failure
is checked as well as its outcome."""

import functools
import os
import shutil
import stat
import tempfile
import threading
from dataclasses import dataclass
from http.server import ThreadingHTTPServer

from scripted_server import ScriptedServer
from tls_fixture import HttpsServer, RecordingHandler

HOST = "updates.test"
FALLBACK = "127.0.0.2"
DOCUMENT_URL = f"https://{HOST}/update.txt"
PACKAGE_URL = f"https://{HOST}/u.zip"
DOCUMENT_REQUEST = "GET /update.txt   HTTP/1.0"
PACKAGE_REQUEST = "GET /u.zip   HTTP/1.0"

# The start of a TLS server hello record, and then nothing more.
HALF_A_HELLO = b"\x16\x03\x03\x00\x7a\x02\x00\x00"


@dataclass
class Case:
    name: str
    servers: dict          # address: "good", "other-name", "expired",
                           # "self-signed", "plain-http" or "stall"
    attempts: list         # the document fetch: "ok" or a failure's kind
    applies: bool          # the whole run updates the installation
    host: str = HOST       # the Host text of the requests that complete
    reason: str = ""       # part of the first attempt's failure text
    lasts_at_most: float = 30  # seconds, for the whole run


CASES = [
    Case("a good certificate", {"127.0.0.1": "good"}, ["ok"], True),
    Case("a certificate for another name", {"127.0.0.1": "other-name"},
         ["untrusted", "unreachable"], False, reason="name"),
    Case("an expired certificate", {"127.0.0.1": "expired"},
         ["untrusted", "unreachable"], False, reason="expired"),
    Case("a self-signed certificate", {"127.0.0.1": "self-signed"},
         ["untrusted", "unreachable"], False),
    Case("the fallback address with the certificate of the URL's name",
         {"127.0.0.1": "other-name", FALLBACK: "good"},
         ["untrusted", "ok"], True, host=""),
    Case("plain HTTP on port 443",
         {"127.0.0.1": "plain-http", FALLBACK: "plain-http"},
         ["damaged", "damaged"], False),
    Case("a handshake that stalls", {"127.0.0.1": "stall", FALLBACK: "stall"},
         ["timed-out", "timed-out"], False, lasts_at_most=20),
]


def publish(folder, program, make_package):
    """Version 2.0 of `program` as "Velto20.exe" in `folder`."""
    with open(os.path.join(folder, "update.txt"), "w") as f:
        f.write("Version=2.0\n")
    with open(os.path.join(folder, "u.zip"), "wb") as f:
        f.write(make_package([
            ("Velto20.exe", program, stat.S_IFREG | 0o755),
            ("version.txt", b"2.0", stat.S_IFREG | 0o644)]))


def published_site(test, stub, make_package):
    """A folder for the test's servers, removed after it, with version 2.0
    of the program in the file `stub` published."""
    folder = tempfile.mkdtemp(prefix="update-site-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    with open(stub, "rb") as f:
        publish(folder, f.read(), make_package)
    return folder


def settings():
    """The settings file of every case."""
    return "\r\n".join([PACKAGE_URL, "1.0", DOCUMENT_URL, FALLBACK]) + "\r\n"


class _PlainServer:
    """HTTP without TLS on port 443: it answers a TLS hello with an HTTP
    error, as a misconfigured server does."""

    def __init__(self, folder, address):
        self._httpd = ThreadingHTTPServer(
            (address, 443),
            functools.partial(RecordingHandler, owner=self, directory=folder))
        self._httpd.daemon_threads = True
        self.requests = []
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(timeout=10)


class Site:
    """The servers of `case` for the published `folder`, with certificates
    from `ca`."""

    def __init__(self, case, folder, ca):
        self.tls_servers = []
        self._servers = []
        for address, kind in case.servers.items():
            if kind == "plain-http":
                server = _PlainServer(folder, address)
            elif kind == "stall":
                server = ScriptedServer(address, [[HALF_A_HELLO, "silent"]] * 4,
                                        port=443, request_end=None)
            else:
                certificate = {
                    "good": lambda: ca.issue(HOST),
                    "other-name": lambda: ca.issue("other.test"),
                    "expired": lambda: ca.issue(HOST, start="20200101000000Z",
                                                end="20200201000000Z"),
                    "self-signed": lambda: ca.self_signed(HOST),
                }[kind]()
                server = HttpsServer(folder, certificate, address)
                self.tls_servers.append(server)
            self._servers.append(server)

    def requests(self):
        """(request line, Host text) of every request that reached an HTTPS
        server."""
        return [r for s in self.tls_servers for r in s.requests]

    def server_names(self):
        """The names the clients asked the HTTPS servers for."""
        return [n for s in self.tls_servers for n in s.server_names]

    def stop(self):
        for server in self._servers:
            server.stop()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
