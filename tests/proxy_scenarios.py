"""The proxy cases that the Linux and the Windows program both pass, as one
table. Every case publishes version 2.0 at updates.test (pointed at
127.0.0.1) over HTTP and HTTPS; the proxy listens on 127.0.0.3:3128 and
records what it is asked. How the proxy is set differs: the environment on
Linux, the user's Internet settings under Wine."""

from dataclasses import dataclass, field

from e2e_update_test import WebServer, make_package
from https_scenarios import published_site
from recording_proxy import RecordingProxy
from tls_fixture import HttpsServer

HOST = "updates.test"
PROXY = ("127.0.0.3", 3128)


@dataclass
class Case:
    name: str
    scheme: str            # of the settings' addresses
    proxied: bool          # the proxy is set for the address's scheme
    exempt: bool = False   # the host is exempted from the proxy
    login: bool = False    # the proxy answers 407
    host: str = HOST       # the URL's host; "nowhere.test" does not resolve
    requests: list = field(default_factory=list)  # what the proxy is asked
    applies: bool = True


CASES = [
    Case("plain HTTP asks the proxy for the whole URL", "http", True,
         requests=[("GET http://updates.test/update.txt   HTTP/1.0", HOST),
                   ("GET http://updates.test/u.zip   HTTP/1.0", HOST)]),
    Case("HTTPS goes through a tunnel", "https", True,
         requests=[("CONNECT updates.test:443 HTTP/1.0", "updates.test:443"),
                   ("CONNECT updates.test:443 HTTP/1.0", "updates.test:443")]),
    Case("an exempt host goes directly", "http", True, exempt=True),
    Case("the fallback address through the proxy, the URL's name checked",
         "https", True, host="nowhere.test",
         requests=[("CONNECT nowhere.test:443 HTTP/1.0", "nowhere.test:443"),
                   ("CONNECT 127.0.0.1:443 HTTP/1.0", "127.0.0.1:443"),
                   ("CONNECT nowhere.test:443 HTTP/1.0", "nowhere.test:443"),
                   ("CONNECT 127.0.0.1:443 HTTP/1.0", "127.0.0.1:443")]),
    Case("a proxy that asks for a login fails both attempts", "http", True,
         login=True, applies=False,
         requests=[("GET http://updates.test/update.txt   HTTP/1.0", HOST),
                   ("GET http://127.0.0.1/update.txt   HTTP/1.0", "")]),
]


def settings(case):
    """The settings file of `case`: the fallback address is the server's."""
    return "\r\n".join([f"{case.scheme}://{case.host}/u.zip", "1.0",
                        f"{case.scheme}://{case.host}/update.txt",
                        "127.0.0.1"]) + "\r\n"


def serve_site(test, ca, stub):
    """Publishes version 2.0 of `stub` at HOST over HTTP and HTTPS (with a
    certificate of `ca`) until the test ends."""
    site = published_site(test, stub, make_package)
    web = WebServer(site)
    test.addCleanup(web.stop)
    tls = HttpsServer(site, ca.issue(HOST, "nowhere.test"))
    test.addCleanup(tls.stop)


def check_each_case(test, check):
    """check(case, proxy) for every case, each a subtest with a recording
    proxy of its own."""
    for case in CASES:
        with test.subTest(case.name):
            with RecordingProxy(*PROXY, login=case.login) as proxy:
                check(case, proxy)
