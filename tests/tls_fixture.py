"""TLS for the end-to-end tests: a certificate authority made with openssl
for one test run, and an HTTPS server for a folder.

The authority is trusted only where a test says so: the Linux program reads
it through SSL_CERT_FILE, the Windows one under Wine through the bundle that
`trust_under_wine` mounts over the system's."""

import functools
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

# Where Wine's crypt32 reads the roots of its "Root" store: the first of its
# known locations that holds any certificate (dlls/crypt32/unixlib.c,
# CRYPT_knownLocations), which on Debian is this bundle.
WINE_ROOT_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

CA_CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
dir = {folder}
database = {folder}/index.txt
new_certs_dir = {folder}/issued
serial = {folder}/serial
certificate = {folder}/ca.pem
private_key = {folder}/ca.key
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[any_name]
commonName = supplied
"""


def openssl(*args, cwd=None):
    subprocess.run(["openssl", *args], check=True, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class TestCA:
    """A root made now, valid for a few days, and the certificates it
    issues, each a (certificate file, key file) pair."""

    def __init__(self, name="Update Test Root"):
        self.folder = tempfile.mkdtemp(prefix="update-ca-")
        os.makedirs(os.path.join(self.folder, "issued"))
        open(os.path.join(self.folder, "index.txt"), "w").close()
        with open(os.path.join(self.folder, "serial"), "w") as f:
            f.write("1000\n")
        with open(os.path.join(self.folder, "ca.cnf"), "w") as f:
            f.write(CA_CONFIG.format(folder=self.folder))
        self.certificate = os.path.join(self.folder, "ca.pem")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes",
                "-keyout", os.path.join(self.folder, "ca.key"),
                "-out", self.certificate, "-subj", f"/CN={name}",
                "-days", "3",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self._count = 0

    def issue(self, *names, start=None, end=None):
        """A server certificate for `names` (host names or IPv4
        addresses); `start` and `end` as YYYYMMDDHHMMSSZ, else from now for
        two days."""
        self._count += 1
        base = os.path.join(self.folder, f"server{self._count}")
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes",
                "-keyout", base + ".key", "-out", base + ".csr",
                "-subj", f"/CN={names[0]}")
        alt = ",".join(("IP:" if n.replace(".", "").isdigit() else "DNS:") + n
                       for n in names)
        with open(base + ".ext", "w") as f:
            f.write(f"subjectAltName={alt}\n"
                    "basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n")
        dates = []
        if start:
            dates += ["-startdate", start]
        if end:
            dates += ["-enddate", end]
        else:
            dates += ["-days", "2"]
        openssl("ca", "-batch", "-config", os.path.join(self.folder, "ca.cnf"),
                "-in", base + ".csr", "-out", base + ".pem", "-notext",
                "-extfile", base + ".ext", *dates)
        return base + ".pem", base + ".key"

    def self_signed(self, name):
        """A certificate for `name` that vouches for itself."""
        self._count += 1
        base = os.path.join(self.folder, f"self{self._count}")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes",
                "-keyout", base + ".key", "-out", base + ".pem",
                "-subj", f"/CN={name}", "-days", "2",
                "-addext", f"subjectAltName=DNS:{name}")
        return base + ".pem", base + ".key"

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class RecordingHandler(SimpleHTTPRequestHandler):
    """Serves a folder and records each request's line and Host text in
    its owner's `requests`; over TLS, the handshake is made in the
    connection's own thread."""

    def __init__(self, *args, owner, **kwargs):
        self.owner = owner
        super().__init__(*args, **kwargs)

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.settimeout(15)
            self.connection.do_handshake()

    def handle_one_request(self):
        super().handle_one_request()
        if getattr(self, "requestline", "") and hasattr(self, "headers"):
            self.owner.requests.append(
                (self.requestline, self.headers.get("Host")))

    def log_message(self, *args):
        pass


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a refused handshake is what some tests are about


class HttpsServer:
    """Debian's Python serving `folder` over TLS on port 443 of `address`,
    recording each request's line and Host text, and the server name each
    client asked for."""

    def __init__(self, folder, certificate, address="127.0.0.1", port=443):
        cert, key = certificate
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(cert, key)
        self.requests = []
        self.server_names = []
        context.sni_callback = \
            lambda _, name, __: self.server_names.append(name)
        handler = functools.partial(RecordingHandler, owner=self, directory=folder)
        self._httpd = _Server((address, port), handler)
        self._httpd.socket = context.wrap_socket(
            self._httpd.socket, server_side=True,
            do_handshake_on_connect=False)
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(timeout=10)


def trust_under_wine(ca):
    """Makes Wine trust `ca` besides the system's roots, for the rest of the
    process's mount namespace: a copy of the system's bundle with the
    authority added, mounted over the bundle Wine reads. Call it before
    Wine starts; undo it with distrust_under_wine()."""
    bundle = os.path.join(ca.folder, "roots.crt")
    with open(bundle, "w") as out:
        if os.path.exists(WINE_ROOT_BUNDLE):
            with open(WINE_ROOT_BUNDLE) as system_roots:
                out.write(system_roots.read())
        with open(ca.certificate) as root:
            out.write(root.read())
    if not os.path.exists(WINE_ROOT_BUNDLE):
        os.makedirs(os.path.dirname(WINE_ROOT_BUNDLE), exist_ok=True)
        open(WINE_ROOT_BUNDLE, "w").close()
    subprocess.run(["mount", "--bind", bundle, WINE_ROOT_BUNDLE], check=True)


def distrust_under_wine():
    subprocess.run(["umount", WINE_ROOT_BUNDLE], check=False)


def start_authority(names, wine=False):
    """What a test module served over TLS sets up first: `names` ({name:
    address}) pointed at their addresses and a new authority, which Wine
    trusts too where `wine` is set (call it before Wine starts). Undo it
    with end_authority()."""
    with_host_names(names)
    ca = TestCA()
    if wine:
        trust_under_wine(ca)
    return ca


def end_authority(ca, wine=False):
    if wine:
        distrust_under_wine()
    ca.close()


def with_host_names(names):
    """Points each of `names` at its address ({name: address}) for the rest
    of the process's mount namespace, through a copy of /etc/hosts mounted
    over it."""
    fd, path = tempfile.mkstemp(prefix="update-hosts-")
    with os.fdopen(fd, "w") as f:
        f.write("127.0.0.1 localhost\n")
        for name, address in names.items():
            f.write(f"{address} {name}\n")
    os.chmod(path, 0o644)
    subprocess.run(["mount", "--bind", path, "/etc/hosts"], check=True)
