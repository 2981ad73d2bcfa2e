"""The demo's story, run inside a private network namespace: publish
version 2.0, run the updater in a version 1.0 installation, tell what
happened, then run it once more. With --windows the Windows program runs
under Wine on an Xvfb display, and screenshots of its windows are kept."""

import io
import os
import shlex
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from harness import Install, wait_for  # noqa: E402

BUILD = os.path.join(ROOT, "build", "native")
SETTINGS = ("http://localhost/velto/u.zip\r\n{version}\r\n"
            "http://localhost/velto/update.txt\r\n127.0.0.1\r\n")


def say(text=""):
    print(text, flush=True)


def package(stub, extra=()):
    """Version 2.0 of the installation as a ZIP archive."""
    with open(stub, "rb") as f:
        program = f.read() + b"\0version 2.0"  # a program of its own
    entries = [
        ("Velto20.exe", program, 0o755),
        ("version.txt", b"2.0\n", 0o644),
        ("main_serial.txt", SETTINGS.format(version="2.0").encode(), 0o644),
        ("docs/", b"", stat.S_IFDIR | 0o755),
        ("docs/changes.txt", b"2.0: the demo's new version.\n", 0o644),
    ] + list(extra)
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 12, 0, 0))
            info.create_system = 3
            info.external_attr = (mode if mode & stat.S_IFDIR
                                  else stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content)
    return data.getvalue(), [e[0] for e in entries if not e[0].endswith("/")]


def snapshot(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main():
    site = tempfile.mkdtemp(prefix="update-demo-site-")
    os.makedirs(os.path.join(site, "velto"))
    install = Install(updater=os.path.join(BUILD, "update"),
                      stub=os.path.join(BUILD, "tests", "velto_stub"))
    install.write("version.txt", "1.0\n")
    install.write("main_serial.txt", SETTINGS.format(version="1.0"))

    zip_bytes, names = package(os.path.join(BUILD, "tests", "velto_stub"))
    with open(os.path.join(site, "velto", "u.zip"), "wb") as f:
        f.write(zip_bytes)
    document = ("Version=2.0\nUpdateURL=http://localhost/velto/u.zip\n"
                "Details=127.0.0.1\n")
    with open(os.path.join(site, "velto", "update.txt"), "w") as f:
        f.write(document)

    server = subprocess.Popen(
        ["/usr/bin/python3", "-m", "http.server", "80", "--bind",
         "127.0.0.1", "--directory", site],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        time.sleep(0.5)
        say(f"Demo installation (version 1.0): {install.folder}")
        say("  main_serial.txt names the document "
            "http://localhost/velto/update.txt")
        say("Published on a local web server (Python's http.server, "
            "127.0.0.1:80):")
        say("  update.txt: " + document.strip().replace("\n", " | "))
        say(f"  u.zip: {len(zip_bytes)} bytes, {len(names)} files")
        say()

        before = snapshot(install.folder)
        args = ["-open", "report 1.txt"]
        say("Run 1: update " + shlex.join(args))
        say("  The updater's messages (boxes are lines on standard error):")
        code, err = install.run(args)
        for line in err.splitlines():
            say("    " + line)
        say(f"  exit code {code}")
        [launch] = install.wait_for_launches()
        after = snapshot(install.folder)

        say("  The document named 2.0, newer than the installed 1.0, so the "
            "package was fetched:")
        for line in server_log(server):
            say("    server: " + line)
        say(f"  u.zip now next to the updater: "
            f"{len(after.get('u.zip', b''))} bytes")
        say("  Files replaced or added by the update:")
        for name in sorted(names):
            old = before.get(name)
            state = ("added" if old is None else
                     "unchanged" if old == after.get(name) else "replaced")
            say(f"    {name}: {state}")
        say(f"  version.txt now says {after['version.txt'].decode().strip()}")
        say(f"  Velto20.exe was started with the arguments {launch.args}")
        say("  (arguments are passed on joined by blanks, without quotes)")
        say(f"  in the folder {launch.cwd}")
        say()

        say("Run 2: update " + shlex.join(args))
        code, err = install.run(args)
        launches = install.wait_for_launches(2)
        say(f"  exit code {code}; messages: {err.strip() or 'none'}")
        for line in server_log(server):
            say("    server: " + line)
        say("  Nothing newer than 2.0 was found, so Velto20.exe was started "
            f"at once with {launches[-1].args}")
    finally:
        server.terminate()
        server.wait()
        install.close()
        subprocess.run(["rm", "-rf", site], check=False)


def server_log(server):
    """The request lines the server logged since the last call."""
    lines = []
    os.set_blocking(server.stderr.fileno(), False)
    time.sleep(0.2)
    for line in server.stderr:
        if '"' in line:
            lines.append(line.split('"')[1])
    return lines


def windows_main():
    """The same story told with build/win64/update.exe under Wine."""
    import http.server
    import shutil
    import threading

    os.environ.setdefault("UPDATE_WIN64_BUILD",
                          os.path.join(ROOT, "build", "win64"))
    # A prefix of the demo's own, kept for later runs.
    os.environ.setdefault("UPDATE_WINE_PREFIX", os.path.join(
        tempfile.gettempdir(), f"update-demo-wine-prefix-{os.getuid()}"))
    import wine_harness
    from wine_harness import BoxWatcher, WineInstall, windows_path

    class ThrottledHandler(http.server.SimpleHTTPRequestHandler):
        """Sends files slowly enough for the progress window to be seen."""
        requests = []

        def copyfile(self, source, destination):
            while chunk := source.read(32 * 1024):
                destination.write(chunk)
                destination.flush()
                time.sleep(0.05)

        def log_message(self, format, *args):
            self.requests.append(self.requestline)

    shots = tempfile.mkdtemp(prefix="update-demo-screenshots-")
    site = tempfile.mkdtemp(prefix="update-demo-site-")
    os.makedirs(os.path.join(site, "velto"))
    # A package of a few megabytes that does not compress, so that its
    # download lasts a few seconds.
    padding = os.urandom(2 * 1024 * 1024)
    zip_bytes, names = package(wine_harness.STUB,
                               [("docs/manual.bin", padding, 0o644)])
    with open(os.path.join(site, "velto", "u.zip"), "wb") as f:
        f.write(zip_bytes)
    document = ("Version=2.0\nUpdateURL=http://localhost/velto/u.zip\n"
                "Details=127.0.0.1\n")
    with open(os.path.join(site, "velto", "update.txt"), "w") as f:
        f.write(document)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 80),
        lambda *a: ThrottledHandler(*a, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()

    say("Starting Xvfb and Wine (the first run creates a Wine prefix, "
        "which takes a while)")
    wine_harness.start_session()
    install = WineInstall()
    try:
        install.write("version.txt", "1.0\n")
        install.write("main_serial.txt", SETTINGS.format(version="1.0"))
        say(f"Demo installation (version 1.0): "
            f"{windows_path(install.folder)}")
        say("  main_serial.txt names the document "
            "http://localhost/velto/update.txt")
        say("Published on a local web server (throttled Python "
            "http.server, 127.0.0.1:80):")
        say("  update.txt: " + document.strip().replace("\n", " | "))
        say(f"  u.zip: {len(zip_bytes)} bytes, {len(names)} files")
        say()

        before = snapshot(install.folder)
        args = ["-open", "report 1.txt"]
        say("Run 1: update.exe " + shlex.join(args))
        watcher = BoxWatcher(install, answer="none")
        updater = install.start_updater(args)
        box = watcher.wait_for(cls="#32770", visible=True, timeout=60)
        if box:
            say(f"  A box: caption {box.caption!r}, text {box.text!r}, "
                f"buttons {box.buttons}")
            watcher.screenshot("1-update-start-box", shots)
        watcher.command("answer ok")
        window = watcher.wait_for(caption="Updating...", visible=True,
                                  timeout=60)
        if window:
            wait_for(lambda: (w := watcher.windows().get(window.hwnd)) and
                     w.label and w.label[0], 10)
            watcher.screenshot("2-progress-window", shots)
            current = watcher.windows().get(window.hwnd) or window
            say(f"  The progress window {current.caption!r}: "
                f"{current.label[0] if current.label else ''!r}, "
                f"bar at {current.bar[0] if current.bar else '?'} %")
        code = updater.wait(timeout=120)
        say(f"  exit code {code}")
        [launch] = install.wait_for_launches()
        watcher.close()
        after = snapshot(install.folder)
        say("  The document named 2.0, newer than the installed 1.0, so the "
            "package was fetched:")
        for line in ThrottledHandler.requests:
            say("    server: " + line)
        ThrottledHandler.requests.clear()
        say(f"  u.zip now next to the updater: "
            f"{len(after.get('u.zip', b''))} bytes")
        say("  Files replaced or added by the update:")
        for name in sorted(names):
            old = before.get(name.replace("/", os.sep))
            new = after.get(name.replace("/", os.sep))
            state = ("added" if old is None else
                     "unchanged" if old == new else "replaced")
            say(f"    {name}: {state}")
        say(f"  version.txt now says {after['version.txt'].decode().strip()}")
        say(f"  Velto20.exe was started with the arguments {launch.args}")
        say("  (arguments are passed on joined by blanks, without quotes)")
        say(f"  in the folder {launch.cwd}")
        say()

        say("Run 2: update.exe " + shlex.join(args))
        code = install.run_updater(args, timeout=60)
        launches = install.wait_for_launches(2)
        say(f"  exit code {code}")
        for line in ThrottledHandler.requests:
            say("    server: " + line)
        say("  Nothing newer than 2.0 was found, so Velto20.exe was started "
            f"at once with {launches[-1].args}")
        say()
        say(f"Screenshots: {shots}")
        for name in sorted(os.listdir(shots)):
            say(f"  {name}")
    finally:
        install.close()
        wine_harness.stop_session()
        server.shutdown()
        server.server_close()
        shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    if "--windows" in sys.argv[1:]:
        windows_main()
    else:
        main()
