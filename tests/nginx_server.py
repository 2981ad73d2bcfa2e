"""Debian's nginx serving a folder on an address's port 80, in the test's
private network namespace, with an access log that counts the bytes of
every answer ($bytes_sent) and notes the Range asked for."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

NGINX = "/usr/sbin/nginx"


class Nginx:
    def __init__(self, root, address="127.0.0.1", server="", http="",
                 log=True):
        """`server` and `http` are more settings of the server and of
        nginx's http part; without `log` nothing is logged."""
        self.prefix = tempfile.mkdtemp(prefix="update-nginx-")
        self.log = os.path.join(self.prefix, "access.log")
        access = (f"log_format counted '$request_uri $status $bytes_sent "
                  f"\"$http_range\"';\n  access_log {self.log} counted;"
                  if log else "access_log off;")
        temp = "\n".join(f"  {name}_temp_path {self.prefix}/{name};"
                         for name in ("client_body", "proxy", "fastcgi",
                                      "uwsgi", "scgi"))
        config = os.path.join(self.prefix, "nginx.conf")
        with open(config, "w") as f:
            # Started as root, nginx gives its temporary folders to the
            # user of this line: root, whom a user namespace of a test
            # (native_i386.sh, in_netns.sh without root) maps, unlike nobody.
            f.write(f"""daemon off;
user root root;
master_process off;
worker_processes 1;
pid {self.prefix}/nginx.pid;
error_log {self.prefix}/error.log;
events {{ worker_connections 64; }}
http {{
  {access}
  default_type application/octet-stream;
{temp}
  {http}
  server {{
    listen {address}:80;
    root {root};
    {server}
  }}
}}
""")
        self.process = subprocess.Popen(
            [NGINX, "-p", self.prefix, "-c", config, "-e",
             os.path.join(self.prefix, "error.log")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            with socket.socket() as s:
                if s.connect_ex((address, 80)) == 0:
                    break
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("nginx did not start")
            time.sleep(0.05)

    def answers(self):
        """Every answer so far: (path, status, bytes sent, Range asked)."""
        found = []
        try:
            with open(self.log) as f:
                for line in f:
                    path, status, sent, asked = line.rstrip("\n").split(" ", 3)
                    found.append((path, int(status), int(sent),
                                  asked.strip('"')))
        except FileNotFoundError:
            pass
        return found

    def forget(self):
        """Starts the access log anew."""
        with open(self.log, "w"):
            pass
        # nginx writes on through its open descriptor: at the file's new end.

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.prefix, ignore_errors=True)
