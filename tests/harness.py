"""Helpers for the end-to-end tests: a temporary install folder with the
updater and a recording stand-in for the main program, and ways to run and
watch the updater there as a user would."""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

UPDATER = os.environ.get("UPDATE_BIN", "build/native/update")
STUB = os.environ.get("VELTO_STUB_BIN", "build/native/tests/velto_stub")
NOBODY = 65534
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy")


@dataclass
class Launch:
    cwd: str
    args: list = field(default_factory=list)
    command_line: str = None  # recorded by the Windows stand-in only


def read_launches(path):
    """How "Velto20.exe" was started, from its record file at `path`, once
    per start, in order."""
    try:
        with open(path, "rb") as f:
            lines = f.read().decode().splitlines()
    except FileNotFoundError:
        return []
    launches, current = [], None
    for line in lines:
        kind, _, value = line.partition(" ")
        text = bytes.fromhex(value).decode(errors="surrogateescape")
        if kind == "cwd":
            current = Launch(cwd=text)
        elif kind == "cmdline":
            current.command_line = text
        elif kind == "arg":
            current.args.append(text)
        elif kind == "end":
            launches.append(current)
    return launches


# What a run writes for itself beside the installation: the package and
# what is kept of it, the launch record of the stand-in, the log.
RUN_FILES = ("u.zip", "u.zip.earlier", "u.zip.partial", "u.zip.resume",
             "launched.txt", "update.log", "update.log.1")


def read_tree(folder, view=bytes):
    """Every file below `folder`, the work folder and RUN_FILES aside, by
    its path below `folder`: its bytes, or what `view` makes of them."""
    tree = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d != ".update-work"]
        for name in files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if relative in RUN_FILES:
                continue
            with open(path, "rb") as f:
                tree[relative] = view(f.read())
    return tree


def wait_for(predicate, timeout=10.0, interval=0.02):
    """Polls `predicate` until it is true; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


class Install:
    """A temporary install folder holding the updater and "Velto20.exe"."""

    def __init__(self, as_nobody=False, updater=None, stub=None):
        self.root = tempfile.mkdtemp(prefix="update-e2e-")
        self.folder = os.path.join(self.root, "app")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.elsewhere = os.path.join(self.root, "elsewhere")
        for d in (self.folder, self.runtime_dir, self.elsewhere):
            os.makedirs(d)
        shutil.copy(updater or UPDATER, os.path.join(self.folder, "update"))
        shutil.copy(stub or STUB, os.path.join(self.folder, "Velto20.exe"))
        # Running as an unprivileged user lets root see real access errors.
        self.as_nobody = as_nobody and os.geteuid() == 0
        if self.as_nobody:
            for d in (self.root, self.folder, self.elsewhere):
                os.chmod(d, 0o777)
            os.chown(self.runtime_dir, NOBODY, NOBODY)
        self.processes = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())

    def env(self, **extra):
        # The machine's own proxy settings have no say in a test.
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in PROXY_VARIABLES}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.update(extra)
        return env

    def command(self, args, wrapper=()):
        prefix = list(wrapper)
        if self.as_nobody:
            prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                      "--clear-groups"] + prefix
        return prefix + [self.path("update")] + list(args)

    def start(self, args=(), cwd=None, wrapper=(), **env):
        """Starts the updater without waiting, through the command
        `wrapper` if any (strace); stderr is captured."""
        process = subprocess.Popen(
            self.command(args, wrapper), cwd=cwd or self.elsewhere,
            env=self.env(**env), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def run(self, args=(), cwd=None, timeout=60, wrapper=(), **env):
        """Runs the updater to its end; returns (exit code, stderr text)."""
        process = self.start(args, cwd, wrapper, **env)
        _, err = process.communicate(timeout=timeout)
        return process.returncode, err.decode(errors="replace")

    def wait_until_let_go(self, timeout=10):
        """Waits until no process holds the updater's single-instance
        marker. An updater killed while it started the main program leaves
        the child it was starting holding copies of its files (the marker,
        the folder's lock) for the moment until that child runs the main
        program; an updater started in that moment finds "another copy"
        running, rightly."""
        marker = os.path.join(self.runtime_dir, "SemaphoreName")

        def free():
            try:
                fd = os.open(marker, os.O_RDONLY)
            except FileNotFoundError:
                return True
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False
            finally:
                os.close(fd)
        if not wait_for(free, timeout):
            raise AssertionError(f"the marker was still held after {timeout} s")

    def launches(self):
        """How "Velto20.exe" was started, once per start, in order."""
        return read_launches(self.path("launched.txt"))

    def wait_for_launches(self, count=1, timeout=30):
        """The launches once there are `count` of them. A stand-in writes its
        record within milliseconds of its start; the wait is long only so
        that a loaded machine never turns a launch into a miss. A miss
        raises with what the run log said."""
        if wait_for(lambda: len(self.launches()) >= count, timeout):
            return self.launches()
        try:
            with open(self.path("update.log"), encoding="utf-8",
                      errors="replace") as f:
                log = f.read()[-2000:]
        except FileNotFoundError:
            log = "(no run log)"
        raise AssertionError(
            f"{len(self.launches())} of {count} launches of Velto20.exe "
            f"within {timeout} s; the run log ends:\n{log}")

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            for pipe in (process.stdout, process.stderr):
                if pipe:
                    pipe.close()
        subprocess.run(["pkill", "-KILL", "-f", self.folder + "/"],
                       check=False)
        shutil.rmtree(self.root, ignore_errors=True)


def mount_small_disk(test, folder, files, room_mb):
    """Mounts a file system of its own over `folder` with room for `files`
    (paths whose sizes count) and `room_mb` MiB more, for `test`'s time."""
    needed = sum(os.path.getsize(f) for f in files) + room_mb * 1024 * 1024
    size_kb = -(-needed // 1024)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_kb}k",
                    "tmpfs", folder], check=True)
    test.addCleanup(subprocess.run, ["umount", "-l", folder])


def stop(process, timeout=10):
    """Closes an updater that stays open, as its user would; returns its
    exit code."""
    process.send_signal(signal.SIGTERM)
    return process.wait(timeout=timeout)


def read_line(fd, timeout):
    """The next line from the file descriptor, or what came of it within
    `timeout` seconds."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            break
        chunk = os.read(fd, 1)
        if not chunk:
            break
        line += chunk
    return line.decode(errors="replace")


def read_stderr_line(process, timeout=10):
    """The next line the running updater writes to standard error."""
    return read_line(process.stderr.fileno(), timeout).rstrip("\n")
