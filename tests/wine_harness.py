"""Helpers for the end-to-end tests of the Windows build under Wine: an X
display per test script, one Wine prefix for the whole test run, install
folders with the updater and a recording "Velto20.exe", and a box watcher
that reports the programs' windows and answers their message boxes.

A test script calls start_session() in setUpModule and stop_session() in
tearDownModule. Scripts that share a prefix must not run at the same time
(the single-instance marker lives in the prefix's Wine server), so ctest
runs them under one resource lock.

UPDATE_WINE_TARGET chooses the build that runs and the Wine that runs it:
"win64" (the default), build/win64 under 64-bit Wine; "win32", the product
build/win32 under 32-bit Wine, in a 32-bit prefix (WINEARCH=win32) of its
own; the test runs it on the processor itself where the kernel can run i386
programs (native_i386.sh), else through qemu-i386."""

import contextlib
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

from harness import read_launches, read_line, wait_for

TARGET = os.environ.get("UPDATE_WINE_TARGET", "win64")
if TARGET not in ("win32", "win64"):
    raise RuntimeError(f"UPDATE_WINE_TARGET: win32 or win64, not {TARGET!r}")
WIN32 = TARGET == "win32"
WINE = os.environ.get("WINE_LOADER", "/usr/lib/wine/wine" if WIN32
                      else "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
# How a Windows program is started. Debian's 64-bit Wine loader has no
# preloader to hold Wine's fixed areas free, and the kernel places its heap
# anywhere in the gigabyte above it: about once in 7,000 starts the heap
# covers the shared user data page at 0x7ffe0000 and Wine ends the process,
# with exit code 1, before any of its code runs ("failed to map the shared
# user data: c0000018", said only with WINEDEBUG=err+virtual). Without
# address randomization, which the children inherit, the heap follows the
# loader at 0x7d000000, far below that page. The 32-bit loader reserves
# its areas itself.
WINE_COMMAND = [WINE] if WIN32 else ["setarch", "-R", WINE]
BUILD_64 = os.path.abspath(os.environ.get("UPDATE_WIN64_BUILD", "build/win64"))
BUILD_32 = os.path.abspath(os.environ.get("UPDATE_WIN32_BUILD", "build/win32"))
BUILD = BUILD_32 if WIN32 else BUILD_64
WINE_FONTS = "/usr/share/wine/fonts"
PREFIX = os.environ.get("UPDATE_WINE_PREFIX") or os.path.join(
    tempfile.gettempdir(), f"update-{TARGET}-prefix-{os.getuid()}")
# Emulated (qemu-i386, where the kernel cannot run i386 programs itself),
# 32-bit Wine runs programs three to five times slower: the waits for what
# they do get this much more room.
SLOWDOWN = 5 if WIN32 else 1
# Where the tests leave screenshots, when set.
SCREENSHOTS = os.environ.get("UPDATE_WINE_SCREENSHOTS")

UPDATER = os.path.join(BUILD, "update.exe")
HELPERS = os.path.join(BUILD, "tests", "wine")
STUB = os.path.join(HELPERS, "velto_stub_win.exe")
WATCHER = os.path.join(HELPERS, "box_watcher.exe")
PROBE = os.path.join(HELPERS, "backend_probe.exe")

SERVICES_KEY = r"System\CurrentControlSet\Services"
DRIVER_SERVICES = ("MountMgr", "NDIS", "nsiproxy", "PlugPlay")

SCREEN = (1024, 768)
READY_MARK = "update-tests-ready"

# Window styles the tests look at.
WS_POPUP = 0x80000000
WS_CAPTION = 0x00C00000
WS_BORDER = 0x00800000
WS_THICKFRAME = 0x00040000
WS_SYSMENU = 0x00080000
WS_DISABLED = 0x08000000
WS_EX_TOOLWINDOW = 0x00000080


def said(what, text):
    """`text`, a program's output, as a line of a failure message, or
    nothing when it is empty."""
    text = text.decode(errors="replace").strip()
    return f"\n{what}:\n{text}" if text else ""


def windows_path(path):
    """`path` as Wine's programs see it, on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    """An Xvfb display and the prefix's environment."""

    def __init__(self):
        missing = [p for p in (UPDATER, STUB, WATCHER, PROBE)
                   if not os.path.isfile(p)]
        if missing:
            raise RuntimeError(
                f"missing {', '.join(missing)}: build the {TARGET} preset "
                f"first (cmake --preset {TARGET} && "
                f"cmake --build --preset {TARGET})")
        self.keeper = None
        self.display = self._start_xvfb()
        self.env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        DISPLAY=f":{self.display}", LANG="C.UTF-8")
        self.env.pop("LC_ALL", None)
        if WIN32:
            # winedbg, which a crash of one of Wine's own processes starts,
            # hangs for ever under qemu. The driver host and the Plug and
            # Play service crash under qemu (see _prepare_prefix); kept from
            # starting at all, they cannot take the first boot of a new
            # prefix down before the registry can switch them off.
            self.env.update(WINEARCH="win32", WINEDLLOVERRIDES=(
                self.env["WINEDLLOVERRIDES"] +
                ";winedbg.exe,winedevice.exe,plugplay.exe=d"))
        self._kill_server()
        self._prepare_prefix()
        # One Wine server for the whole session, kept (-p) until close().
        # Otherwise it ends with each test's last program, and the next
        # test's first program waits for Wine to start its services and
        # device drivers again, which under qemu takes up to a minute.
        # It outlives this run when the run is killed, so it must not hold
        # its output; what it says (a crash) goes to a file in the prefix.
        with open(os.path.join(PREFIX, "wineserver.log"), "ab") as log:
            self.server_log_start = log.tell()
            subprocess.run([WINESERVER, "-p"], env=self.env, timeout=60,
                           check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=log)
        self.call(["cmd", "/c", "exit"], timeout=300)  # waits for that start

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = read_line(read_end, 30)
        os.close(read_end)
        if not number.strip().isdigit():
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        return int(number)

    def _prepare_prefix(self):
        """Creates the prefix once; later runs reuse it."""
        if not os.path.exists(os.path.join(PREFIX, READY_MARK)):
            shutil.rmtree(PREFIX, ignore_errors=True)
            self.call(["wineboot", "--init"], timeout=300)
            # The server writes the registry to disk when the boot's last
            # process has ended. The settings below then go straight into
            # its files: under qemu, a program started while the boot's own
            # processes still ran has hung or failed now and then.
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=600)
            # Without a window manager, Wine waits two seconds for one
            # whenever a window it lets the manager handle is hidden.
            set_registry_value("user.reg", r"Software\Wine\X11 Driver",
                               "Managed", '"N"')
            if WIN32:
                # Under qemu, Wine's 32-bit driver host and Plug and Play
                # service crash (qemu leaves a fault's trap number unset, so
                # Wine cannot handle any fault); each such start costs Wine's
                # boot a ten-second timeout, and their crashes have taken the
                # Wine server down with them. The updater needs none of them.
                for service in DRIVER_SERVICES:
                    set_registry_value(
                        "system.reg", SERVICES_KEY + "\\" + service, "Start",
                        "dword:00000004")
            with open(os.path.join(PREFIX, READY_MARK), "w"):
                pass
        # Debian's Wine does not look for its own fonts (package fonts-wine)
        # where they lie, but finds them in the prefix: without them its
        # dialogs lack their font and title-bar buttons their symbols.
        fonts = os.path.join(PREFIX, "drive_c", "windows", "Fonts")
        if os.path.isdir(WINE_FONTS):
            for name in os.listdir(WINE_FONTS):
                if not os.path.exists(os.path.join(fonts, name)):
                    shutil.copy(os.path.join(WINE_FONTS, name), fonts)

    def _kill_server(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self, program, args=(), cwd=None, **popen):
        """Starts a Windows program without waiting."""
        return subprocess.Popen([*WINE_COMMAND, program, *args], env=self.env,
                                cwd=cwd or tempfile.gettempdir(), **popen)

    def call(self, args, timeout=60, check=True):
        """Runs a Windows program to its end; returns its standard output.
        A failure names what Wine itself said (it says little with
        WINEDEBUG=-all, but its fatal errors always)."""
        # Wine's errors go to a file: the Wine processes a program starts
        # (its services, the desktop) keep its standard error open, and a
        # pipe would not end with the program.
        with tempfile.TemporaryFile() as errors:
            result = subprocess.run([*WINE_COMMAND, *args], env=self.env,
                                    timeout=timeout * SLOWDOWN,
                                    stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=errors)
            if check and result.returncode != 0:
                raise RuntimeError(
                    f"{' '.join(args)} ended with exit code "
                    f"{result.returncode}"
                    + self.what_was_said("its output", result.stdout, errors))
        return result.stdout.decode()

    def what_was_said(self, what, output, errors):
        """For a failure's message: a program's `output`, what Wine wrote
        to the file `errors` and what the session's Wine server logged
        since the session started."""
        errors.seek(0)
        with open(os.path.join(PREFIX, "wineserver.log"), "rb") as log:
            log.seek(self.server_log_start)
            server_log = log.read()
        return (said(what, output) + said("Wine's errors", errors.read())
                + said("the Wine server's log", server_log))

    @contextlib.contextmanager
    def server_under(self, wrapper):
        """The session's Wine server restarted under the command `wrapper`
        (strace: Wine's server makes its programs' file system calls) for
        the block; the plain server again afterwards. Every Windows program
        of the session ends with each restart."""
        self._kill_server()
        # Gone for good before another may take its place.
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
        started = time.time()
        server = subprocess.Popen(
            [*wrapper, WINESERVER, "-f", "-p"], env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        # Ready once its socket is there: a program started before would
        # start a server of its own.
        prefix = os.stat(PREFIX)
        sockets = os.path.join("/tmp", "wine-*",
                               f"server-{prefix.st_dev:x}-{prefix.st_ino:x}",
                               "socket")

        def ready():
            return any(os.stat(path).st_mtime >= started - 1
                       for path in glob.glob(sockets))

        if not wait_for(ready, 30 * SLOWDOWN):
            raise RuntimeError("the Wine server did not start")
        try:
            self.call(["cmd", "/c", "exit"], timeout=120)
            yield server
        finally:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
            self._kill_server()
            subprocess.run([WINESERVER, "-p"], env=self.env, timeout=60,
                           check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            # The restarts ended the desktop's keeper with every program.
            self.keep_desktop()

    def keep_desktop(self):
        """Keeps Wine's desktop for the session (DesktopKeeper), anew."""
        if self.keeper:
            self.keeper.close()
        self.keeper = DesktopKeeper()

    def close(self):
        if self.keeper:
            self.keeper.close()
        self._kill_server()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()


def set_registry_value(file_name, key, name, value):
    """Sets `name` of `key` to `value` (as Wine writes it, e.g. '"N"' or
    "dword:00000004") in one of the prefix's registry files, which no
    running Wine server may hold."""
    path = os.path.join(PREFIX, file_name)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    header = "[" + key.replace("\\", "\\\\") + "]"
    setting = f'"{name}"={value}'
    at = next((i for i, line in enumerate(lines)
               if line.split(" ")[0] == header
               or line.startswith(header + " ")), None)
    if at is None:
        lines[-1:] = ["", f"{header} {int(time.time())}", setting, ""]
    else:
        end = at + 1
        while end < len(lines) and lines[end].strip():
            end += 1
        for i in range(at + 1, end):
            if lines[i].startswith(f'"{name}"='):
                lines[i] = setting
                break
        else:
            lines.insert(end, setting)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


_session = None


def start_session():
    global _session
    _session = Session()
    _session.keep_desktop()


def stop_session():
    global _session
    if _session:
        _session.close()
        _session = None


def session():
    if _session is None:
        raise RuntimeError("start_session() was not called")
    return _session


class Processes:
    """Windows programs a test starts, and a scratch folder; all of them end
    with the test."""

    def __init__(self):
        self.started = []
        self.root = tempfile.mkdtemp(prefix="update-wine-")

    def start(self, program, args=(), cwd=None, **popen):
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        process = session().start(program, args, cwd, **popen)
        self.started.append(process)
        return process

    def close(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
            process.wait()
            for pipe in (process.stdin, process.stdout, process.stderr):
                if pipe:
                    pipe.close()
        shutil.rmtree(self.root, ignore_errors=True)


class DesktopKeeper(Processes):
    """A box watcher that answers nothing, for the whole session. Once every
    Wine program with a window has ended, Wine ends its desktop process, and
    a program started while it ends, or the next program's first window,
    waits for a new one, at times for longer than a test's box watcher has
    to start (seen: past 10 s, and once past 30 s); while this one runs,
    the desktop stays."""

    def __init__(self):
        super().__init__()
        log = os.path.join(self.root, "keeper.log")
        process = self.start(WATCHER, [windows_path(log)],
                             stdin=subprocess.PIPE)
        process.stdin.write(b"answer none\n")
        process.stdin.flush()

        def ready():
            if not os.path.exists(log):
                return False
            with open(log) as f:
                return "done answer none" in f.read()

        if not wait_for(ready, 60 * SLOWDOWN):
            self.close()
            raise RuntimeError("the desktop's box watcher did not start")


class WineInstall(Processes):
    """A temporary install folder holding update.exe and "Velto20.exe"."""

    def __init__(self, folder_name="app"):
        super().__init__()
        self.folder = os.path.join(self.root, folder_name)
        self.elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(self.folder)
        os.makedirs(self.elsewhere)
        shutil.copy(UPDATER, self.path("update.exe"))
        shutil.copy(STUB, self.path("Velto20.exe"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())

    def start_updater(self, args=()):
        """Starts the updater from another folder, without waiting."""
        return self.start(self.path("update.exe"), args, cwd=self.elsewhere)

    @contextlib.contextmanager
    def updater(self, args=()):
        """The updater started from another folder, ended at the latest when
        the block ends, so that it holds the single-instance marker no
        longer."""
        process = self.start_updater(args)
        try:
            yield process
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()

    def run_updater(self, args=(), timeout=30):
        """Runs the updater to its end; returns its exit code."""
        return self.start_updater(args).wait(timeout=timeout * SLOWDOWN)

    def run_updater_with(self, tail, timeout=30):
        """Runs the updater to its end with exactly this text after its
        name on its command line, as a Windows program would start it;
        returns its exit code."""
        with tempfile.TemporaryFile() as out, \
                tempfile.TemporaryFile() as errors:
            probe = self.start(PROBE, ["run",
                                       windows_path(self.path("update.exe")),
                                       tail.encode().hex()],
                               cwd=self.elsewhere, stdout=out, stderr=errors)
            code = probe.wait(timeout=timeout * SLOWDOWN)
            if code != 0:
                # Why, for the test's failure: the probe's "error N" when
                # the updater could not be started, and what Wine said.
                out.seek(0)
                print(f"update.exe {tail!r}: exit code {code}"
                      + session().what_was_said("the probe's output",
                                                out.read(), errors),
                      file=sys.stderr)
        return code

    def hold(self, name):
        """Keeps the file open without sharing in a Windows program, so that
        no other Windows program can open it."""
        holder = self.start(PROBE, ["hold", windows_path(self.path(name))],
                            stdout=subprocess.PIPE)
        line = read_line(holder.stdout.fileno(), 30 * SLOWDOWN).strip()
        if line != "held":
            raise RuntimeError(f"could not hold {name}: {line!r}")
        return holder

    def launches(self):
        return read_launches(self.path("launched.txt"))

    def wait_for_launches(self, count=1, timeout=10):
        return wait_for(lambda: len(self.launches()) >= count,
                        timeout * SLOWDOWN) and \
            self.launches()


@dataclass
class Window:
    """A top-level window as the box watcher last reported it."""
    hwnd: str
    cls: str
    caption: str
    visible: bool
    iconic: bool
    topmost: bool
    owner: str
    style: int
    exstyle: int
    rect: tuple      # left, top, right, bottom on the screen
    client: tuple    # width, height
    text: str = None     # message boxes: their text,
    icon: str = None     # "none", "error", "warning", "information", "other"
    buttons: list = None
    bar: tuple = None    # progress bar: position, low, high, l, t, w, h
    marquee: bool = None  # progress bar: it runs without an end
    label: tuple = None  # label: text, l, t, w, h

    @staticmethod
    def parse(line):
        fields = dict(item.split("=", 1) for item in line.split()[1:])

        def text(key):
            value = fields.get(key)
            return None if value is None else bytes.fromhex(value).decode()

        def numbers(key):
            value = fields.get(key)
            return None if value is None else \
                tuple(int(n) for n in value.split(","))

        label = None
        if "label" in fields:
            hex_text, *place = fields["label"].split(",")
            label = (bytes.fromhex(hex_text).decode(),
                     *(int(n) for n in place))
        buttons = text("buttons")
        return Window(
            hwnd=fields["hwnd"], cls=text("class"), caption=text("caption"),
            visible=fields["visible"] == "1", iconic=fields["iconic"] == "1",
            topmost=fields["topmost"] == "1", owner=fields["owner"],
            style=int(fields["style"], 16), exstyle=int(fields["exstyle"], 16),
            rect=numbers("rect"), client=numbers("client"), text=text("text"),
            icon=fields.get("icon"),
            buttons=None if buttons is None else buttons.split("|"),
            bar=numbers("bar"),
            marquee=None if "marquee" not in fields
            else fields["marquee"] == "1", label=label)

    @property
    def size(self):
        return (self.rect[2] - self.rect[0], self.rect[3] - self.rect[1])

    @property
    def centre(self):
        return ((self.rect[0] + self.rect[2]) / 2,
                (self.rect[1] + self.rect[3]) / 2)


class BoxWatcher:
    """box_watcher.exe: reports the other programs' top-level windows and
    answers message boxes: "ok" (default), "esc", "close" or "none"."""

    def __init__(self, processes, answer="ok"):
        fd, self.log = tempfile.mkstemp(prefix="box-watcher-", suffix=".log",
                                        dir=processes.root)
        os.close(fd)
        self.process = processes.start(WATCHER, [windows_path(self.log)],
                                       stdin=subprocess.PIPE)
        if not wait_for(lambda: "started" in self._lines(), 30 * SLOWDOWN):
            raise RuntimeError("the box watcher did not start")
        self.command("answer " + answer)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends the watcher, so that it answers no more boxes."""
        if self.process.poll() is None:
            self.process.stdin.write(b"quit\n")
            self.process.stdin.flush()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def _lines(self):
        with open(self.log, "rb") as f:
            return f.read().decode().splitlines()

    def command(self, text, timeout=10):
        """Hands a command to the watcher and waits until it is done."""
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()
        done = wait_for(lambda: {"done " + text, "failed " + text} &
                        set(self._lines()), timeout * SLOWDOWN)
        if done != {"done " + text}:
            raise RuntimeError(f"box watcher: {text!r} failed")

    def tail(self, count):
        """The last `count` lines the watcher wrote, for a failure's
        message."""
        return "\n".join(self._lines()[-count:])

    def windows(self):
        """The windows that exist now, by handle."""
        current = {}
        for line in self._lines():
            if line.startswith("window "):
                window = Window.parse(line)
                current[window.hwnd] = window
            elif line.startswith("gone "):
                current.pop(line.split("=", 1)[1], None)
        return current

    def seen(self, **match):
        """Every state of every window reported so far whose attributes
        equal `match`, in order; also of windows that are gone."""
        return [w for w in (Window.parse(line) for line in self._lines()
                            if line.startswith("window "))
                if all(getattr(w, k) == v for k, v in match.items())]

    def find(self, **match):
        """A window whose attributes equal `match`, or None."""
        for window in self.windows().values():
            if all(getattr(window, k) == v for k, v in match.items()):
                return window
        return None

    def wait_for(self, timeout=15, **match):
        """Waits for a window whose attributes equal `match`."""
        return wait_for(lambda: self.find(**match), timeout * SLOWDOWN)

    def wait_until_gone(self, hwnd, timeout=15):
        return wait_for(lambda: hwnd not in self.windows(),
                        timeout * SLOWDOWN)

    def foreground(self):
        lines = [l for l in self._lines() if l.startswith("foreground ")]
        return lines[-1].split("=", 1)[1] if lines else None

    def answered(self):
        return [l for l in self._lines() if l.startswith("answered ")]

    def screenshot(self, name, folder=SCREENSHOTS):
        """Saves the screen as NAME.png in `folder`, by default where the
        environment asks for screenshots; returns its path."""
        if folder:
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, name + ".png")
            self.command("screenshot " + windows_path(path))
            return path
        return None
