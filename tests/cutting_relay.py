"""A relay on the network path, as an attacker without a certificate or a
key could run one: it passes a TLS 1.2 connection through to the real
server unchanged and cuts it with a FIN (no close_notify, which it could not
forge) once the server's application data has carried a given number of
plain bytes, at the end of the record that completes them.

It counts the plain bytes of each application-data record as the record's
length less 24: the explicit nonce and the tag of AES-GCM, which the server
it relays for must be held to (`tls12_gcm_context`)."""

import socket
import ssl
import threading

from scripted_server import ThreadedServer

GCM_OVERHEAD = 8 + 16  # explicit nonce, tag
APPLICATION_DATA = 23


def tls12_gcm_context(certificate):
    """A server context that speaks only TLS 1.2 with AES-GCM, so that the
    relay can count what its records carry."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers(
        "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384")
    context.load_cert_chain(*certificate)
    return context


class CuttingRelay(ThreadedServer):
    """Listens on `address`:`port` and relays each connection to `target`
    (address, port), cutting the server's side after `cut_after` plain
    bytes of application data. `cut_at` lists, for each connection it cut,
    how many plain bytes had passed: `cut_after` itself where a record
    ended there."""

    def __init__(self, address, target, cut_after, port=443):
        self._target = target
        self._cut_after = cut_after
        self.cut_at = []
        super().__init__(address, port)

    def _accepted(self, connection):
        return lambda: self._relay(connection)

    def _relay(self, client):
        with client, socket.create_connection(self._target, 10) as server:
            client.settimeout(30)
            server.settimeout(30)
            upstream = threading.Thread(target=self._pass_on,
                                        args=(client, server), daemon=True)
            upstream.start()
            self._pass_back(server, client)

    @staticmethod
    def _pass_on(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass

    def _pass_back(self, server, client):
        """The server's records, whole, until the cut."""
        pending = b""
        plain = 0
        try:
            while data := server.recv(65536):
                pending += data
                while len(pending) >= 5:
                    length = int.from_bytes(pending[3:5], "big")
                    if len(pending) < 5 + length:
                        break
                    record, pending = pending[:5 + length], pending[5 + length:]
                    client.sendall(record)
                    if record[0] == APPLICATION_DATA:
                        plain += length - GCM_OVERHEAD
                        if plain >= self._cut_after:
                            self.cut_at.append(plain)
                            client.shutdown(socket.SHUT_WR)
                            return
        except OSError:
            pass
