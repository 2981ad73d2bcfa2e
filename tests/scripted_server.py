"""A TCP server for byte-exact HTTP tests: each connection it accepts reads
the request up to its blank line and then plays the next script, a list of
steps:

    b"bytes"        sent as they are
    ("pause", s)    wait s seconds, so that what follows arrives separately
    "reset"         end the connection with a reset (RST)
    "silent"        keep the connection open, sending nothing, until stop()
    "cut"           over TLS: end the connection (FIN) without closing the
                    TLS session, as a cut on the way would

A script that ends without "reset", "silent" or "cut" closes the connection
in an orderly way: over TLS with close_notify first. Connections beyond the
scripts are closed at once.

With an ssl.SSLContext as `tls` the server speaks TLS: each step's bytes go
out in records of their own.

A server for clients that do not speak HTTP (a TLS client's hello) is made
with request_end=None: what the first receive brings is the request."""

import socket
import struct
import threading
import time


class ThreadedServer:
    """Listens on `address`:`port` and serves each connection on a thread of
    its own, as `_accepted` says, until stop()."""

    def __init__(self, address, port):
        self._stop = threading.Event()
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((address, port))
        self._listener.listen(8)
        self._listener.settimeout(0.05)  # to notice stop()
        self._threads = [threading.Thread(target=self._serve, daemon=True)]
        self._threads[0].start()

    def stop(self):
        """Ends every connection and frees the address."""
        self._stop.set()
        for thread in list(self._threads):
            thread.join(timeout=10)
        self._listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def _serve(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._listener.accept()
            except TimeoutError:
                continue
            connection.settimeout(None)
            thread = threading.Thread(target=self._accepted(connection),
                                      daemon=True)
            self._threads.append(thread)
            thread.start()

    def _accepted(self, connection):
        """What serves `connection`, decided in the order of arrival."""
        raise NotImplementedError


class ScriptedServer(ThreadedServer):
    def __init__(self, address, scripts, port=80, request_end=b"\r\n\r\n",
                 tls=None):
        self.scripts = list(scripts)
        self._request_end = request_end
        self._tls = tls
        self.requests = []  # the bytes of every request, in order
        super().__init__(address, port)

    def _accepted(self, connection):
        script = self.scripts.pop(0) if self.scripts else []
        return lambda: self._play(connection, script)

    def _play(self, connection, script):
        with connection:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            stream = connection
            if self._tls:
                try:
                    connection.settimeout(15)
                    # The TLS socket takes the connection over.
                    stream = self._tls.wrap_socket(connection,
                                                   server_side=True)
                except OSError:
                    return  # a refused handshake
            with stream:
                self._play_on(stream, script)

    def _play_on(self, stream, script):
        self.requests.append(self._read_request(stream))
        try:
            for step in script:
                if isinstance(step, bytes):
                    stream.sendall(step)
                elif step == "reset":
                    stream.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                      struct.pack("ii", 1, 0))
                    return
                elif step == "silent":
                    self._stop.wait()
                    return
                elif step == "cut":
                    # On a TLS socket this drops the session unclosed.
                    stream.shutdown(socket.SHUT_WR)
                    return
                elif step[0] == "pause":
                    time.sleep(step[1])
            if self._tls:
                stream = self._close_session(stream)
            stream.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the client went away first

    @staticmethod
    def _close_session(stream):
        """Sends close_notify; the client's own need not come. Returns the
        plain socket."""
        stream.settimeout(2)
        try:
            return stream.unwrap()
        except OSError:
            return stream

    def _read_request(self, connection):
        connection.settimeout(10)
        request = b""
        try:
            while True:
                data = connection.recv(4096)
                request += data
                if not data or self._request_end is None or \
                        self._request_end in request:
                    break
        except OSError:
            pass
        connection.settimeout(None)
        return request
