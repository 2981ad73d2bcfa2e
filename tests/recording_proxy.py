"""An HTTP proxy for the tests that records what it is asked: a GET with a
whole URL is passed to the host it names (port 80) in origin form, a CONNECT
opens a tunnel to the host and port it names. With login=True it answers
every request with 407 instead. Each request is recorded as its first line
and its Host text."""

import socket
import threading

from scripted_server import ThreadedServer

LOGIN_PAGE = (b"HTTP/1.0 407 Proxy Authentication Required\r\n"
              b"Proxy-Authenticate: Basic realm=\"office\"\r\n\r\n"
              b"Log in first.\n")


class RecordingProxy(ThreadedServer):
    def __init__(self, address, port=3128, login=False):
        self.requests = []  # (first line, Host text)
        self._login = login
        super().__init__(address, port)

    def _accepted(self, connection):
        return lambda: self._handle(connection)

    def _handle(self, client):
        with client:
            client.settimeout(10)
            head = b""
            try:
                while b"\r\n\r\n" not in head:
                    data = client.recv(4096)
                    if not data:
                        return
                    head += data
            except OSError:
                return
            text, _, rest = head.partition(b"\r\n\r\n")
            lines = text.decode(errors="replace").split("\r\n")
            host = next((line.split(":", 1)[1].strip() for line in lines[1:]
                         if line.lower().startswith("host:")), None)
            self.requests.append((lines[0], host))
            if self._login:
                client.sendall(LOGIN_PAGE)
                return
            method, target = (lines[0].split() + ["", ""])[:2]
            try:
                if method == "CONNECT":
                    name, _, port = target.rpartition(":")
                    upstream = socket.create_connection((name, int(port)), 5)
                    client.sendall(b"HTTP/1.0 200 Connection established"
                                   b"\r\n\r\n")
                elif target.startswith("http://"):
                    authority, _, path = target[7:].partition("/")
                    upstream = socket.create_connection((authority, 80), 5)
                    request = ["GET /" + path + " HTTP/1.0"] + lines[1:]
                    upstream.sendall(("\r\n".join(request) + "\r\n\r\n")
                                     .encode() + rest)
                else:
                    client.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")
                    return
            except OSError:
                client.sendall(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
                return
            with upstream:
                self._relay(client, upstream)

    def _relay(self, client, upstream):
        """Bytes both ways until one side closes."""
        def pump(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        client.settimeout(30)
        upstream.settimeout(30)
        back = threading.Thread(target=pump, args=(upstream, client),
                                daemon=True)
        back.start()
        pump(client, upstream)
        back.join(timeout=30)
