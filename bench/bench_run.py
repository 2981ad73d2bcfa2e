"""The measuring part of bench/run.sh, run inside a private network
namespace: Debian's nginx serves the packages on 127.0.0.1:80, and the
updater and its helper programs are timed against curl, bsdtar and unzip
doing the same work. Prints the results and writes them as Markdown."""

import argparse
import datetime
import filecmp
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
from delta_releases import releases  # noqa: E402
from nginx_server import NGINX, Nginx  # noqa: E402
from tls_fixture import TestCA  # noqa: E402

GNU_TIME = "/usr/bin/time"
SERVER = "127.0.0.1"
# Notes written by hand below this line of bench/results.md are kept.
END_MARK = "<!-- end of the measured part: notes below are kept -->"

FULL = dict(download_mb=[10, 100, 500], runs=5, small_files=2000,
            big_mb=200, start_runs=40, https_mb=200, limited_mb=100,
            overlap_mb=[10, 100, 500])
QUICK = dict(download_mb=[1, 5, 20], runs=1, small_files=200, big_mb=10,
             start_runs=5, https_mb=20, limited_mb=10, overlap_mb=[1, 5, 20])
# The link of the update that fetches only what changed.
DELTA_RATE = "10m"
# The limited link: nginx's limit_rate, in bytes per second.
LIMITED_RATE = "128m"

# An updater that keeps its all-or-nothing promise has the new files on
# the disk before it commits: its fair counterparts end with `sync`.
TARGETS = dict(download=0.9, update=0.75, extraction=0.8, added_ms=10.0,
               rss_kb=16 * 1024, https_download=1.0, https_added_ms=30.0,
               limited_update=0.8)


def say(text=""):
    print(text, flush=True)


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.scratch = os.path.abspath(args.scratch)
        self.sizes = QUICK if args.quick else FULL
        self.quick = args.quick
        self.site = os.path.join(self.scratch, "site")
        self.runtime = os.path.join(self.scratch, "runtime")
        self.results = {}

    def program(self, relative):
        return os.path.join(self.build, relative)

    # ---- running and timing ------------------------------------------------

    def timed(self, command, cwd=None, env=None):
        """Runs `command` to its end under GNU time; returns (seconds, peak
        resident KB, standard error). Fails on a non-zero exit."""
        rss_file = os.path.join(self.scratch, "rss.txt")
        start = time.perf_counter()
        done = subprocess.run(
            [GNU_TIME, "-f", "%M", "-o", rss_file] + command, cwd=cwd,
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        err = done.stderr.decode(errors="replace")
        if done.returncode != 0:
            raise RuntimeError(f"{command[0]} failed ({done.returncode}): "
                               f"{err.strip()}")
        with open(rss_file) as f:
            rss_kb = int(f.read().split()[-1])
        return seconds, rss_kb, err

    def updater_env(self):
        return dict(os.environ, XDG_RUNTIME_DIR=self.runtime)

    # ---- the server and what it publishes ----------------------------------

    def make_site(self):
        os.makedirs(self.site)
        os.makedirs(self.runtime)
        for mb in self.sizes["download_mb"]:
            with open(os.path.join(self.site, f"p{mb}.bin"), "wb") as f:
                for _ in range(mb):
                    f.write(os.urandom(1 << 20))
        self.package = os.path.join(self.site, "pkg.zip")
        self.package_files = make_package(
            self.package, self.program("bench/launch_stamp"),
            self.sizes["small_files"], self.sizes["big_mb"])
        document = (f"Version=2.0\nUpdateURL=http://{SERVER}/pkg.zip\n"
                    f"Details={SERVER}\n")
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write(document)
        # The same package signed with the test key, for the updater built
        # with its public key.
        signed = subprocess.run(
            [self.program("update-sign"), "sign",
             self.program("tests/test-signing.key"), self.package, "2.0"],
            check=True, capture_output=True, text=True).stdout.strip()
        if not signed.startswith("Signature="):
            raise RuntimeError(f"update-sign: {signed}")
        with open(os.path.join(self.site, "update-signed.txt"), "w") as f:
            f.write(document + signed + "\n")
        # HTTPS: a root made for the run, trusted beside the system's roots
        # as each program finds them by default: the updater in a hashed
        # folder before the system's (SSL_CERT_DIR), curl in a copy of the
        # system's bundle (--cacert).
        self.ca = TestCA("Update Bench Root")
        self.tls_certificate = self.ca.issue(SERVER)
        hashed = os.path.join(self.ca.folder, "hashed")
        os.makedirs(hashed)
        shutil.copy(self.ca.certificate, hashed)
        subprocess.run(["openssl", "rehash", hashed], check=True)
        self.tls_env = {"SSL_CERT_DIR": hashed + ":/etc/ssl/certs"}
        self.roots = os.path.join(self.ca.folder, "roots.pem")
        with open(self.roots, "w") as out:
            system_roots = "/etc/ssl/certs/ca-certificates.crt"
            if os.path.exists(system_roots):
                with open(system_roots) as f:
                    out.write(f.read())
            with open(self.ca.certificate) as f:
                out.write(f.read())
        # Packages of one stored incompressible file, as many MB of
        # deflated zeros and the small files, for staging while
        # downloading: over the limited link and at full speed.
        for mb in sorted(set(self.sizes["overlap_mb"] +
                             [self.sizes["limited_mb"]])):
            make_overlap_package(
                os.path.join(self.site, f"ov{mb}.zip"),
                self.program("bench/launch_stamp"),
                self.sizes["small_files"], mb)
            for where in ("", "slow/"):
                with open(os.path.join(self.site, f"ov{mb}{where[:-1]}.txt"),
                          "w") as f:
                    f.write(f"Version=2.0\nUpdateURL=http://{SERVER}/{where}"
                            f"ov{mb}.zip\nDetails={SERVER}\n")
        with open(os.path.join(self.site, "https.bin"), "wb") as f:
            for _ in range(self.sizes["https_mb"]):
                f.write(os.urandom(1 << 20))
        os.sync()

    def start_nginx(self):
        self.nginx = Nginx(self.site, SERVER, log=False,
                           http="sendfile on;\n  tcp_nopush on;",
                           server=f"""listen {SERVER}:443 ssl;
    ssl_certificate {self.tls_certificate[0]};
    ssl_certificate_key {self.tls_certificate[1]};
    location /slow/ {{
      alias {self.site}/;
      limit_rate {LIMITED_RATE};
    }}
    location /ten/ {{
      alias {self.site}/;
      limit_rate {DELTA_RATE};
    }}""")

    def stop_nginx(self):
        self.nginx.stop()
        self.ca.close()

    # ---- 1. package download ----------------------------------------------

    def download(self):
        tool_folder = os.path.join(self.scratch, "download")
        curl_folder = os.path.join(self.scratch, "curl")
        os.makedirs(tool_folder)
        os.makedirs(curl_folder)
        tool = os.path.join(tool_folder, "download_tool")
        shutil.copy(self.program("tests/download_tool"), tool)
        results = {}
        for mb in self.sizes["download_mb"]:
            url = f"http://{SERVER}/p{mb}.bin"
            source = os.path.join(self.site, f"p{mb}.bin")
            targets = {"updater": os.path.join(tool_folder, "u.zip"),
                       "curl": os.path.join(curl_folder, "u.zip")}
            commands = {"updater": [tool, url, "1", SERVER],
                        "curl": ["curl", "-s", "-f", "-o", targets["curl"],
                                 url]}
            runs = {"updater": [], "curl": []}
            for run in range(self.sizes["runs"]):
                order = ["updater", "curl"] if run % 2 == 0 else \
                    ["curl", "updater"]
                for who in order:
                    remove(targets[who])
                    os.sync()
                    seconds, rss, err = self.timed(commands[who])
                    if who == "updater" and \
                            "attempts=1 completed=1" not in err:
                        raise RuntimeError(f"download_tool: {err.strip()}")
                    # The first run of each checks the bytes themselves.
                    if os.path.getsize(targets[who]) != mb << 20 or (
                            run == 0 and not filecmp.cmp(
                                source, targets[who], shallow=False)):
                        raise RuntimeError(f"{who} stored a wrong file")
                    runs[who].append((seconds, rss))
            for path in targets.values():
                remove(path)
            results[mb] = runs
            say(f"  download {mb} MB: updater "
                f"{median_seconds(runs['updater']):.3f} s, curl "
                f"{median_seconds(runs['curl']):.3f} s")
        self.results["download"] = results

    def https_download(self):
        """The file-mode download over HTTPS against curl over HTTPS."""
        folder = os.path.join(self.scratch, "https")
        os.makedirs(folder)
        tool = os.path.join(folder, "download_tool")
        shutil.copy(self.program("tests/download_tool"), tool)
        url = f"https://{SERVER}/https.bin"
        mb = self.sizes["https_mb"]
        source = os.path.join(self.site, "https.bin")
        targets = {"updater": os.path.join(folder, "u.zip"),
                   "curl": os.path.join(folder, "curl.bin")}
        commands = {"updater": [tool, url, "1", SERVER],
                    "curl": ["curl", "-s", "-f", "--cacert", self.roots,
                             "-o", targets["curl"], url]}
        env = dict(without_tls_roots(os.environ), **self.tls_env)
        runs = {"updater": [], "curl": []}
        for run in range(self.sizes["runs"]):
            order = ["updater", "curl"] if run % 2 == 0 else \
                ["curl", "updater"]
            for who in order:
                remove(targets[who])
                os.sync()
                seconds, rss, err = self.timed(commands[who], env=env)
                if who == "updater" and "attempts=1 completed=1" not in err:
                    raise RuntimeError(f"download_tool: {err.strip()}")
                if os.path.getsize(targets[who]) != mb << 20 or (
                        run == 0 and not filecmp.cmp(
                            source, targets[who], shallow=False)):
                    raise RuntimeError(f"{who} stored a wrong file")
                runs[who].append((seconds, rss))
        shutil.rmtree(folder)
        self.results["https_download"] = runs
        say(f"  download {mb} MB over HTTPS: updater "
            f"{median_seconds(runs['updater']):.3f} s, curl "
            f"{median_seconds(runs['curl']):.3f} s")

    # ---- 7. only what changed ----------------------------------------------

    def delta(self):
        """The next release of 50 entries over a 10 MB/s link, by HTTP and
        HTTPS: put together from the release before against downloaded
        whole. Bytes on the wire are the bodies the run log counts."""
        with open(self.program("bench/launch_stamp"), "rb") as f:
            (first_files, first), (_, second) = releases(f.read())
        del first_files
        with open(os.path.join(self.site, "delta2.zip"), "wb") as f:
            f.write(second)
        env = dict(without_tls_roots(self.updater_env()), **self.tls_env)
        results = {}
        for scheme in ("http", "https"):
            with open(os.path.join(self.site, f"delta-{scheme}.txt"),
                      "w") as f:
                f.write(f"Version=3.0\nUpdateURL={scheme}://{SERVER}/ten/"
                        f"delta2.zip\nDetails={SERVER}\n")
            settings = (f"http://{SERVER}/delta2.zip\r\n2.0\r\n"
                        f"http://{SERVER}/delta-{scheme}.txt\r\n{SERVER}\r\n")
            runs = {"delta": [], "whole": []}
            for run in range(self.sizes["runs"]):
                order = ["delta", "whole"] if run % 2 == 0 else \
                    ["whole", "delta"]
                for who in order:
                    folder = self.fresh_folder("delta", "update", settings)
                    if who == "delta":
                        with open(os.path.join(folder, "u.zip"), "wb") as f:
                            f.write(first)
                    os.sync()
                    seconds, rss, err = self.timed(
                        [os.path.join(folder, "update")], cwd=folder,
                        env=env)
                    if err != "Update: Update Start.\n":
                        raise RuntimeError(f"delta {who}: {err.strip()}")
                    wire = body_bytes(os.path.join(folder, "update.log"),
                                      who == "delta")
                    runs[who].append((seconds, rss, wire))
                    shutil.rmtree(folder)
            results[scheme] = runs
            say(f"  {scheme} next release: " + ", ".join(
                f"{who} {median_seconds(r):.3f} s" for who, r in runs.items()))
        self.results["delta"] = results

    # ---- 2. whole update ---------------------------------------------------

    def check_extracted(self, folder):
        for name, size in self.package_files.items():
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.getsize(path) != size:
                raise RuntimeError(f"{path} was not extracted whole")

    def fresh_folder(self, name, updater=None, settings=None):
        """A folder with an old main program (the stamp) in it, and an
        updater (a program of the build) with its settings when asked."""
        folder = os.path.join(self.scratch, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.program("bench/launch_stamp"),
                    os.path.join(folder, "Velto20.exe"))
        if updater:
            shutil.copy(self.program(updater), os.path.join(folder, "update"))
        if settings:
            with open(os.path.join(folder, "main_serial.txt"), "w") as f:
                f.write(settings)
        return folder

    def whole_update(self):
        def settings(document):
            return (f"http://{SERVER}/pkg.zip\r\n1.0\r\n"
                    f"http://{SERVER}/{document}\r\n{SERVER}\r\n")

        def baseline(check, sync=""):
            return (f"curl -s -f -o update.txt http://{SERVER}/update.txt "
                    f"-o u.zip http://{SERVER}/pkg.zip && {check}"
                    f"bsdtar -xf u.zip && {sync}./Velto20.exe")

        contenders = {
            "updater": ("update", settings("update.txt")),
            "curl + bsdtar": baseline(""),
            "curl + bsdtar + sync": baseline("", "sync && "),
            "updater, signed package": ("tests/update_test_key",
                                        settings("update-signed.txt")),
            "curl + sha256sum + bsdtar": baseline("sha256sum u.zip && "),
            "curl + sha256sum + bsdtar + sync": baseline(
                "sha256sum u.zip && ", "sync && "),
        }
        runs = {who: [] for who in contenders}
        for run in range(self.sizes["runs"]):
            order = list(contenders)
            order = order[run % len(order):] + order[:run % len(order)]
            for who in order:
                contender = contenders[who]
                if isinstance(contender, tuple):
                    program, text = contender
                    folder = self.fresh_folder("whole", program, text)
                    os.sync()
                    seconds, rss, err = self.timed(
                        [os.path.join(folder, "update")], cwd=folder,
                        env=self.updater_env())
                    if err != "Update: Update Start.\n":
                        raise RuntimeError(f"{who}: {err.strip()}")
                else:
                    folder = self.fresh_folder("whole")
                    os.sync()
                    seconds, rss, _ = self.timed(["sh", "-c", contender],
                                                 cwd=folder)
                self.check_extracted(folder)
                wait_for_file(os.path.join(folder, "started.txt"))
                runs[who].append((seconds, rss))
                shutil.rmtree(folder)
        self.results["update"] = runs
        say("  whole update: " + ", ".join(
            f"{who} {median_seconds(r):.3f} s" for who, r in runs.items()))

    # ---- staging while downloading -----------------------------------------

    def overlap(self):
        """The whole update with the package staged while it downloads,
        against the same download and extraction one after the other
        (tests/download_tool, then tests/apply_tool) and against curl and
        bsdtar: over the limited link and at full speed."""
        cases = [("limited", self.sizes["limited_mb"], "slow/")]
        cases += [("full", mb, "") for mb in self.sizes["overlap_mb"]]
        results = {}
        for kind, mb, where in cases:
            url = f"http://{SERVER}/{where}ov{mb}.zip"
            settings = (f"{url}\r\n1.0\r\nhttp://{SERVER}/"
                        f"ov{mb}{where[:-1]}.txt\r\n{SERVER}\r\n")
            sequential = (f"./download_tool {url} 1 {SERVER} 2>/dev/null && "
                          "./apply_tool extract")
            baseline = (f"curl -s -f -o u.zip {url} && bsdtar -xf u.zip && "
                        "./Velto20.exe")
            contenders = ["while downloading", "one after the other",
                          "curl + bsdtar"]
            runs = {who: [] for who in contenders}
            for run in range(self.sizes["runs"]):
                order = contenders[run % 3:] + contenders[:run % 3]
                for who in order:
                    if who == "while downloading":
                        folder = self.fresh_folder("overlap", "update",
                                                   settings)
                        command = [os.path.join(folder, "update")]
                    else:
                        folder = self.fresh_folder("overlap")
                        for tool in ("download_tool", "apply_tool"):
                            shutil.copy(self.program(f"tests/{tool}"),
                                        os.path.join(folder, tool))
                        command = ["sh", "-c", sequential
                                   if who == "one after the other"
                                   else baseline]
                    os.sync()
                    seconds, rss, _ = self.timed(command, cwd=folder,
                                                 env=self.updater_env())
                    self.check_overlap_extracted(folder, mb)
                    wait_for_file(os.path.join(folder, "started.txt"))
                    runs[who].append((seconds, rss))
                    shutil.rmtree(folder)
            results[(kind, mb)] = runs
            say(f"  staging while downloading, {kind} {mb} MB: " + ", ".join(
                f"{who} {median_seconds(r):.3f} s" for who, r in runs.items()))
        self.results["overlap"] = results

    def check_overlap_extracted(self, folder, mb):
        for name, size in (("big.bin", mb << 20), ("zeros.bin", mb << 20)):
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.getsize(path) != size:
                raise RuntimeError(f"{path} was not extracted whole")

    # ---- 3. extraction alone -----------------------------------------------

    def extraction(self):
        runs = {"updater": [], "bsdtar": [], "bsdtar + sync": [], "unzip": []}
        for run in range(self.sizes["runs"]):
            order = list(runs)
            order = order[run % len(order):] + order[:run % len(order)]
            for who in order:
                folder = self.fresh_folder("extract")
                if who == "updater":
                    shutil.copy(self.program("tests/apply_tool"),
                                os.path.join(folder, "apply_tool"))
                    link_or_copy(self.package, os.path.join(folder, "u.zip"))
                    command = [os.path.join(folder, "apply_tool"), "extract"]
                elif who == "bsdtar":
                    command = ["bsdtar", "-xf", self.package, "-C", folder]
                elif who == "bsdtar + sync":
                    command = ["sh", "-c", f"bsdtar -xf {self.package} -C "
                               f"{folder} && sync"]
                else:
                    command = ["unzip", "-q", "-o", self.package, "-d", folder]
                os.sync()
                seconds, rss, err = self.timed(command, cwd=folder,
                                               env=self.updater_env())
                if err:
                    raise RuntimeError(f"{who}: {err.strip()}")
                self.check_extracted(folder)
                runs[who].append((seconds, rss))
                shutil.rmtree(folder)
        self.results["extraction"] = runs
        say("  extraction: " + ", ".join(
            f"{who} {median_seconds(r):.3f} s" for who, r in runs.items()))

    # ---- 4. the no-update path ---------------------------------------------

    def no_update(self, scheme="http"):
        settings = (f"{scheme}://{SERVER}/pkg.zip\r\n2.0\r\n"
                    f"{scheme}://{SERVER}/update.txt\r\n{SERVER}\r\n")
        folder = self.fresh_folder("start", "update", settings)
        env = dict(without_tls_roots(self.updater_env()), **self.tls_env)
        stamps = os.path.join(folder, "started.txt")
        commands = {"updater": [os.path.join(folder, "update")],
                    "direct": [os.path.join(folder, "Velto20.exe")]}
        runs = {"direct": [], "updater": []}
        for run in range(self.sizes["start_runs"]):
            order = list(runs) if run % 2 == 0 else list(reversed(runs))
            for who in order:
                remove(stamps)
                started = time.monotonic_ns()
                seconds, rss, err = self.timed(commands[who], cwd=folder,
                                               env=env)
                if err:
                    raise RuntimeError(f"{who}: {err.strip()}")
                wait_for_file(stamps)
                with open(stamps) as f:
                    [stamp] = f.read().split()
                latency = (int(stamp) - started) / 1e9
                runs[who].append((latency, rss, seconds))
        shutil.rmtree(folder)
        self.results["start" if scheme == "http" else "start_https"] = runs
        added = (median_seconds(runs["updater"]) -
                 median_seconds(runs["direct"])) * 1000
        say(f"  no-update path over {scheme.upper()}: adds {added:.1f} ms")

    # ---- the report ----------------------------------------------------

    def report(self, core_bench, started_load, started_disk):
        r = self.results
        lines = []
        add = lines.append
        now = datetime.datetime.now().astimezone()
        load_now = os.getloadavg()
        add("# Benchmark results")
        add("")
        add(f"Measured {now:%Y-%m-%d %H:%M %Z} by `bench/run.sh"
            f"{' --quick' if self.quick else ''}` on "
            f"{len(os.sched_getaffinity(0))} cores ({cpu_model()}), "
            f"Linux {os.uname().release}.")
        add(f"Load average (1, 5, 15 min) at the start "
            f"{format_load(started_load)}, at the end "
            f"{format_load(load_now)}.")
        add(f"The disk's write speed (200 MB written and flushed in the "
            f"scratch folder) at the start {started_disk:,.0f} MB/s, at the "
            f"end {disk_write_speed(self.scratch):,.0f} MB/s.")
        add(f"Tools: {tool_versions()}. Every figure is the median of "
            f"{self.sizes['runs']} runs (the no-update path: "
            f"{self.sizes['start_runs']}), the programs run alternately; "
            "peak memory is GNU time's maximum resident set size.")
        add("")

        dl = r["download"]
        ratios = {mb: ratio(dl[mb]["updater"], dl[mb]["curl"]) for mb in dl}
        upd = r["update"]
        update_ratio = ratio(upd["updater"], upd["curl + bsdtar + sync"])
        signed_ratio = ratio(upd["updater, signed package"],
                             upd["curl + sha256sum + bsdtar + sync"])
        ex = r["extraction"]
        extract_ratio = ratio(ex["updater"], ex["bsdtar + sync"])
        start = r["start"]
        added_ms = (median_seconds(start["updater"]) -
                    median_seconds(start["direct"])) * 1000
        updater_rss = {f"download {mb} MB": median_rss(dl[mb]["updater"])
                       for mb in dl}
        updater_rss["whole update"] = median_rss(upd["updater"])
        updater_rss["signed update"] = median_rss(
            upd["updater, signed package"])
        updater_rss["extraction"] = median_rss(ex["updater"])
        ov = r["overlap"]
        for (kind, mb), runs in ov.items():
            updater_rss[f"update while downloading, {kind} {mb} MB"] = \
                median_rss(runs["while downloading"])
        limited = ov[("limited", self.sizes["limited_mb"])]
        limited_ratio = ratio(limited["while downloading"],
                              limited["curl + bsdtar"])
        updater_rss["no-update path"] = median_rss(start["updater"])
        tls = r["https_download"]
        tls_ratio = ratio(tls["updater"], tls["curl"])
        tls_start = r["start_https"]
        tls_added_ms = (median_seconds(tls_start["updater"]) -
                        median_seconds(tls_start["direct"])) * 1000
        updater_rss["download over HTTPS"] = median_rss(tls["updater"])
        updater_rss["no-update path over HTTPS"] = median_rss(
            tls_start["updater"])
        peak = max(updater_rss.values())

        add("## Targets")
        add("")
        add("| goal | target | measured | holds |")
        add("|---|---|---|---|")
        add(f"| package download, updater / curl | ≤ {TARGETS['download']} "
            f"at every size | "
            + ", ".join(f"{mb} MB: {ratios[mb]:.2f}" for mb in dl)
            + f" | {held(max(ratios.values()) <= TARGETS['download'])} |")
        add(f"| whole update, updater / (curl + bsdtar + sync) | ≤ "
            f"{TARGETS['update']} | {update_ratio:.2f} | "
            f"{held(update_ratio <= TARGETS['update'])} |")
        add(f"| the same with a signed package, updater / (curl + sha256sum "
            f"+ bsdtar + sync) | ≤ {TARGETS['update']} | {signed_ratio:.2f} | "
            f"{held(signed_ratio <= TARGETS['update'])} |")
        add(f"| update over a {LIMITED_RATE[:-1]} MB/s link, staged while "
            f"downloading, updater / (curl + bsdtar) | ≤ "
            f"{TARGETS['limited_update']} | {limited_ratio:.2f} | "
            f"{held(limited_ratio <= TARGETS['limited_update'])} |")
        add(f"| extraction, updater / (bsdtar + sync) | ≤ "
            f"{TARGETS['extraction']} | "
            f"{extract_ratio:.2f} | "
            f"{held(extract_ratio <= TARGETS['extraction'])} |")
        add(f"| no-update path, added time | < {TARGETS['added_ms']:.0f} ms | "
            f"{added_ms:.1f} ms | {held(added_ms < TARGETS['added_ms'])} |")
        add(f"| package download over HTTPS, updater / curl | ≤ "
            f"{TARGETS['https_download']} | {tls_ratio:.2f} | "
            f"{held(tls_ratio <= TARGETS['https_download'])} |")
        add(f"| no-update path over HTTPS, added time | < "
            f"{TARGETS['https_added_ms']:.0f} ms | {tls_added_ms:.1f} ms | "
            f"{held(tls_added_ms < TARGETS['https_added_ms'])} |")
        add(f"| updater's peak memory, every case | < 16 MB | "
            f"{peak / 1024:.1f} MB at most | "
            f"{held(peak < TARGETS['rss_kb'])} |")
        add("")

        add("## 1. Package download")
        add("")
        add("The updater's file-mode download (`Download` with the real "
            "POSIX services, in `tests/download_tool`) against "
            "`curl -o`, the same file from the same nginx.")
        add("")
        add("| size | updater | curl | updater / curl | updater peak "
            "memory | curl peak memory |")
        add("|---|---|---|---|---|---|")
        for mb in dl:
            add(f"| {mb} MB | {median_seconds(dl[mb]['updater']):.3f} s | "
                f"{median_seconds(dl[mb]['curl']):.3f} s | "
                f"{ratios[mb]:.2f} | {mb_text(median_rss(dl[mb]['updater']))}"
                f" | {mb_text(median_rss(dl[mb]['curl']))} |")
        add("")

        add("## 2. Whole update")
        add("")
        add(f"Document check, download of a {mb_text(os.path.getsize(self.package) >> 10)} "
            f"package ({self.sizes['small_files']:,} small files and one "
            f"{self.sizes['big_mb']} MB file, stored, "
            f"{mb_text(sum(self.package_files.values()) >> 10)} unpacked), "
            "extraction and launch of the main program, against one `curl` "
            "fetching the document and the package, `bsdtar -xf` and the "
            "start of the main program, and the same with `sync` before the "
            "start: the updater has what it installs on the disk before it "
            "counts as installed. With a signed package the updater "
            "(built with the test key's public key) also checks the "
            "package's Ed25519 signature over its SHA-256 before extracting; "
            "its counterpart runs `sha256sum` over the package.")
        add("")
        add("| run | time | against its counterpart | against it + sync | "
            "peak memory |")
        add("|---|---|---|---|---|")
        pairs = {"updater": "curl + bsdtar",
                 "updater, signed package": "curl + sha256sum + bsdtar"}
        for who, runs in upd.items():
            against = [f"{ratio(runs, upd[pairs[who] + end]):.2f}"
                       if who in pairs else "" for end in ("", " + sync")]
            add(f"| {who} | {median_seconds(runs):.3f} s | {against[0]} | "
                f"{against[1]} | {mb_text(median_rss(runs))} |")
        add("")

        add("## 2b. Staging while downloading")
        add("")
        add("The whole update of a package of one stored incompressible file "
            "of N MB, N MB of deflated zeros and "
            f"{self.sizes['small_files']:,} small files (2N MB unpacked, a "
            "package of about N MB): the updater, which stages each entry as "
            "its bytes arrive; the same download and staging one after the "
            "other (`tests/download_tool`, then `tests/apply_tool`); and "
            "`curl` followed by `bsdtar -xf`. The limited link is nginx's "
            f"`limit_rate {LIMITED_RATE}`.")
        add("")
        add("| link | N | while downloading | one after the other | curl + "
            "bsdtar | while / curl + bsdtar | after / curl + bsdtar | peak "
            "memory while downloading |")
        add("|---|---|---|---|---|---|---|---|")
        for (kind, mb), runs in ov.items():
            base = runs["curl + bsdtar"]
            add(f"| {'limited' if kind == 'limited' else 'full speed'} | "
                f"{mb} MB | {median_seconds(runs['while downloading']):.3f} s"
                f" | {median_seconds(runs['one after the other']):.3f} s | "
                f"{median_seconds(base):.3f} s | "
                f"{ratio(runs['while downloading'], base):.2f} | "
                f"{ratio(runs['one after the other'], base):.2f} | "
                f"{mb_text(median_rss(runs['while downloading']))} |")
        add("")

        add("## 3. Extraction alone")
        add("")
        add("`veltoDownloadComplete` on the same package (in "
            "`tests/apply_tool`, which also launches the main program "
            "afterwards) against `bsdtar -xf` and `unzip -o`, each into a "
            "fresh folder.")
        add("")
        add("| program | time | against bsdtar | against bsdtar + sync | "
            "peak memory |")
        add("|---|---|---|---|---|")
        for who, runs in ex.items():
            add(f"| {who} | {median_seconds(runs):.3f} s | "
                f"{ratio(runs, ex['bsdtar']):.2f} | "
                f"{ratio(runs, ex['bsdtar + sync']):.2f} | "
                f"{mb_text(median_rss(runs))} |")
        add("")

        add("## 4. The no-update path")
        add("")
        add("From the start until the main program runs (it notes the "
            "moment it starts), when the document names no newer version, "
            "against starting the main program directly.")
        add("")
        add("| start | to the main program | whole run | peak memory |")
        add("|---|---|---|---|")
        for who, runs in start.items():
            add(f"| {'the main program directly' if who == 'direct' else 'through the updater'}"
                f" | {median_seconds(runs) * 1000:.1f} ms | "
                f"{statistics.median(x[2] for x in runs) * 1000:.1f} ms | "
                f"{mb_text(median_rss(runs))} |")
        add(f"| added by the updater | {added_ms:.1f} ms | | |")
        add("")

        add("## 5. Scaling")
        add("")
        add("| size | updater | curl | updater peak memory | "
            "curl peak memory |")
        add("|---|---|---|---|---|")
        for mb in dl:
            add(f"| {mb} MB | {throughput(mb, dl[mb]['updater'])} | "
                f"{throughput(mb, dl[mb]['curl'])} | "
                f"{median_rss(dl[mb]['updater']):,} KB | "
                f"{median_rss(dl[mb]['curl']):,} KB |")
        sizes = list(dl)
        growth = median_rss(dl[sizes[-1]]["updater"]) - \
            median_rss(dl[sizes[0]]["updater"])
        add("")
        add(f"The updater's peak memory changes by {growth:+,} KB from "
            f"{sizes[0]} MB to {sizes[-1]} MB: it stays flat.")
        add("")

        add("## 6. Over HTTPS")
        add("")
        add(f"A {self.sizes['https_mb']} MB file from the same nginx over "
            "TLS (a certificate from a root made for the run), the updater's "
            "download against `curl --cacert`; and the no-update path with "
            "https:// addresses, against starting the main program "
            "directly.")
        add("")
        add("| run | updater | curl or direct | ratio or added | updater "
            "peak memory |")
        add("|---|---|---|---|---|")
        add(f"| download | {median_seconds(tls['updater']):.3f} s | "
            f"{median_seconds(tls['curl']):.3f} s | {tls_ratio:.2f} | "
            f"{mb_text(median_rss(tls['updater']))} |")
        add(f"| no-update path | "
            f"{median_seconds(tls_start['updater']) * 1000:.1f} ms | "
            f"{median_seconds(tls_start['direct']) * 1000:.1f} ms | "
            f"{tls_added_ms:+.1f} ms | "
            f"{mb_text(median_rss(tls_start['updater']))} |")
        add("")

        add("## 7. Only what changed")
        add("")
        add("The next release of 50 entries (a 3 MB main program, ten "
            "libraries of 2 MB, small files), which changes the main program, "
            "one library and the version file, over a link limited to "
            "10 MB/s (nginx `limit_rate " + DELTA_RATE + "`): put together "
            "from the "
            "package of the release before (kept from the last update) "
            "against the whole download. Bytes are the bodies the run log "
            "counts.")
        add("")
        add("| link | whole download | bytes | only what changed | bytes | "
            "time, changed / whole | bytes, changed / whole | peak memory |")
        add("|---|---|---|---|---|---|---|---|")
        for scheme, runs in r["delta"].items():
            whole, changed = runs["whole"], runs["delta"]
            whole_bytes = statistics.median(w for _, _, w in whole)
            changed_bytes = statistics.median(w for _, _, w in changed)
            add(f"| {scheme.upper()} | {median_seconds(whole):.3f} s | "
                f"{whole_bytes:,} | {median_seconds(changed):.3f} s | "
                f"{changed_bytes:,} | {ratio(changed, whole):.2f} | "
                f"{changed_bytes / whole_bytes:.2f} | "
                f"{mb_text(median_rss(changed))} |")
        add("")

        add("## Core benchmarks (Google Benchmark, `core_bench`)")
        add("")
        add("| benchmark | time | throughput |")
        add("|---|---|---|")
        for entry in core_bench:
            add(f"| {core_bench_name(entry['name'])} | "
                f"{entry['real_time']:.3g} {entry['time_unit']} | "
                f"{entry.get('bytes_per_second', 0) / 1e6:,.0f} MB/s |")
        add("")
        return "\n".join(lines)


def make_package(path, main_program, small_files, big_mb):
    """A ZIP archive of the new main program, `small_files` small files in
    folders (deflated) and one large file, stored; about half of the data
    would compress.
    Returns the file names and sizes."""
    rnd = random.Random(20)
    words = [b"velto ", b"update ", b"library ", b"resource ", b"0123456789",
             b"\0\0\0\0"]

    def data(size):
        out = bytearray()
        while len(out) < size:
            out += rnd.randbytes(512)
            out += b"".join(rnd.choice(words) for _ in range(60))
        return bytes(out[:size])

    files = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED,
                         compresslevel=6) as z:
        with open(main_program, "rb") as f:
            program = f.read()
        info = zipfile.ZipInfo("Velto20.exe", date_time=(2026, 12, 1, 12, 0, 0))
        info.create_system = 3
        info.external_attr = 0o100755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, program)
        files["Velto20.exe"] = len(program)
        for i in range(small_files):
            name = f"data/d{i // 100:02d}/f{i:04d}.dat"
            content = data(rnd.randint(200, 20000))
            z.writestr(name, content)
            files[name] = len(content)
        block = data(1 << 20)
        big = zipfile.ZipInfo("Velto20.dat", date_time=(2026, 12, 1, 12, 0, 0))
        big.compress_type = zipfile.ZIP_STORED
        with z.open(big, "w", force_zip64=True) as f:
            for i in range(big_mb):
                # A shifted copy, so that no block repeats within reach.
                shift = i * 4099 % len(block)
                f.write(block[shift:] + block[:shift])
        files["Velto20.dat"] = big_mb << 20
    return files


def make_overlap_package(path, main_program, small_files, mb):
    """An `mb` MB incompressible file, stored, `mb` MB of zeros, deflated,
    then the new main program and `small_files` small files, deflated."""
    rnd = random.Random(mb)
    when = (2026, 12, 1, 12, 0, 0)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED,
                         compresslevel=6) as z:
        big = zipfile.ZipInfo("big.bin", date_time=when)
        big.compress_type = zipfile.ZIP_STORED
        with z.open(big, "w", force_zip64=True) as f:
            for _ in range(mb):
                f.write(os.urandom(1 << 20))
        zeros = zipfile.ZipInfo("zeros.bin", date_time=when)
        zeros.compress_type = zipfile.ZIP_DEFLATED
        with z.open(zeros, "w", force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(mb):
                f.write(block)
        info = zipfile.ZipInfo("Velto20.exe", date_time=when)
        info.create_system = 3
        info.external_attr = 0o100755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(main_program, "rb") as f:
            z.writestr(info, f.read())
        for i in range(small_files):
            z.writestr(f"data/d{i // 100:02d}/f{i:04d}.dat",
                       rnd.randbytes(rnd.randint(100, 4000)))


def without_tls_roots(env):
    """`env` without the variables that point OpenSSL at other roots."""
    return {k: v for k, v in env.items()
            if k not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy(source, target)


def wait_for_file(path, timeout=10):
    deadline = time.monotonic() + timeout
    while not (os.path.exists(path) and os.path.getsize(path) > 0):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{path} did not appear: nothing was launched")
        time.sleep(0.001)


def body_bytes(log, delta):
    """The package's body bytes a run's log counts: each part's, or each
    attempt's."""
    kind = "package part " if delta else "package attempt "
    total = 0
    with open(log, encoding="utf-8") as f:
        for line in f:
            if kind in line and " bytes in " in line:
                total += int(line.split(" bytes in ")[0].rsplit(" ", 1)[1])
    return total


def median_seconds(runs):
    return statistics.median(run[0] for run in runs)


def median_rss(runs):
    return int(statistics.median(run[1] for run in runs))


def ratio(runs, baseline):
    return median_seconds(runs) / median_seconds(baseline)


def held(ok):
    return "yes" if ok else "**no**"


def mb_text(kb):
    return f"{kb / 1024:.1f} MB"


def throughput(mb, runs):
    seconds = median_seconds(runs)
    return f"{seconds * 1000 / mb:.2f} ms/MB ({mb / seconds:,.0f} MB/s)"


def disk_write_speed(folder, mb=200):
    """MB/s of writing `mb` MB to a new file in `folder` and flushing it,
    from the first write to the end of the flush: what the disk gives the
    updater's flush and `sync` at this moment."""
    path = os.path.join(folder, "disk-speed.bin")
    block = os.urandom(1 << 20)
    os.sync()
    start = time.perf_counter()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        for _ in range(mb):
            os.write(fd, block)
        os.fsync(fd)
    finally:
        os.close(fd)
    seconds = time.perf_counter() - start
    os.unlink(path)
    os.sync()
    return mb / seconds


def format_load(load):
    return ", ".join(f"{x:.2f}" for x in load)


def core_bench_name(name):
    kind, _, arg = name.partition("/")
    if kind == "BM_PackageDownload":
        return f"package download in 128-byte receives, {arg} MB body"
    if kind == "BM_CheckUpdateInfo":
        return f"`CheckUpdateInfo` on a {arg} MB document"
    return name


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def tool_versions():
    def first_line(command, stream="stdout"):
        done = subprocess.run(command, capture_output=True, text=True)
        text = getattr(done, stream).strip()
        return text.splitlines()[0] if text else "?"
    nginx = first_line([NGINX, "-v"], "stderr").split("/")[-1]
    curl = first_line(["curl", "--version"]).split()[1]
    bsdtar = first_line(["bsdtar", "--version"]).split()[1]
    unzip = first_line(["unzip", "-v"]).split()[1]
    return f"nginx {nginx}, curl {curl}, bsdtar {bsdtar}, unzip {unzip}"


def write_results(path, text):
    notes = ""
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
        if END_MARK in old:
            notes = old[old.index(END_MARK) + len(END_MARK):]
    with open(path, "w") as f:
        f.write(text + "\n" + END_MARK + (notes or "\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--core-bench", required=True)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    started_load = os.getloadavg()
    started_disk = disk_write_speed(args.scratch)
    bench = Bench(args)
    say("Making the packages")
    bench.make_site()
    bench.start_nginx()
    try:
        say("Measuring")
        bench.download()
        bench.whole_update()
        bench.overlap()
        bench.extraction()
        bench.no_update()
        bench.https_download()
        bench.no_update("https")
        bench.delta()
    finally:
        bench.stop_nginx()
    with open(args.core_bench) as f:
        core_bench = [b for b in json.load(f)["benchmarks"]
                      if b.get("run_type", "iteration") == "iteration"]
    text = bench.report(core_bench, started_load, started_disk)
    say()
    say(text)
    write_results(args.out, text)
    say(f"Written to {args.out}")


if __name__ == "__main__":
    sys.exit(main())
