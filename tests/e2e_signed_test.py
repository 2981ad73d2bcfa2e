"""End-to-end: signed updates. An updater built with the publisher's public
key installs only packages that the publisher's tool signed for the version
the document names; the plain updater, built without a key, installs them
all as before."""

import base64
import os
import subprocess
import unittest

from e2e_update_test import UpdateTest

SIGNED_UPDATER = os.environ.get("SIGNED_UPDATE_BIN",
                                "build/native/tests/update_test_key")
SIGN_TOOL = os.environ.get("UPDATE_SIGN_BIN", "build/native/update-sign")
KEY = os.environ.get("TEST_SIGNING_KEY",
                     "build/native/tests/test-signing.key")
START = "Update: Update Start."
REFUSED = "Update: The update could not be verified: "


class SignedUpdateTest(UpdateTest):
    def sign(self, version):
        out = subprocess.run(
            [SIGN_TOOL, "sign", KEY, os.path.join(self.site, "u.zip"),
             version], check=True, capture_output=True, text=True).stdout
        self.assertTrue(out.startswith("Signature="), out)
        return out.strip()

    def publish_signed(self, signature_line, version="2.0"):
        self.publish(version=version)
        if callable(signature_line):
            signature_line = signature_line()
        if signature_line:
            with open(os.path.join(self.site, "update.txt"), "a") as f:
                f.write(signature_line + "\n")

    def use_signed_updater(self):
        os.remove(self.install.path("update"))
        with open(SIGNED_UPDATER, "rb") as src, \
                open(self.install.path("update"), "wb") as dst:
            dst.write(src.read())
        os.chmod(self.install.path("update"), 0o755)

    def flip_a_byte(self):
        path = os.path.join(self.site, "u.zip")
        with open(path, "r+b") as f:
            f.seek(40)
            byte = f.read(1)
            f.seek(40)
            f.write(bytes([byte[0] ^ 1]))

    def test_signed_package_is_applied(self):
        self.use_signed_updater()
        self.settings()
        self.publish_signed(lambda: self.sign("2.0"))
        self.serve()
        self.assertEqual(self.install.run(["-open", "report.txt"]),
                         (0, START + "\n"))
        self.assert_updated()

    def test_unverified_packages_are_refused(self):
        bad_length = "Signature=" + base64.b64encode(b"x" * 63).decode()
        cases = {
            "flipped byte": lambda: (self.sign("2.0"), self.flip_a_byte())[0],
            "signed for another version": lambda: self.sign("1.5"),
            "no signature line": lambda: "",
            "bad base64": lambda: "Signature=%%%not-base64%%%",
            "wrong length": lambda: bad_length,
        }
        self.use_signed_updater()
        self.settings()
        for name, signature_line in cases.items():
            with self.subTest(name):
                for leftover in ("launched.txt", "u.zip"):
                    if os.path.exists(self.install.path(leftover)):
                        os.remove(self.install.path(leftover))
                self.publish_signed(signature_line)
                server = self.serve()
                code, err = self.install.run(["-open", "report.txt"])
                server.stop()
                lines = err.splitlines()
                self.assertEqual(code, 0)
                self.assertEqual(lines[0], START)
                self.assertEqual(len(lines), 2, err)
                self.assertTrue(lines[1].startswith(REFUSED), err)
                # Nothing extracted, the package gone, the program started
                # again as it was, with its arguments.
                self.assertEqual(self.read("version.txt"), b"1.0")
                self.assertFalse(os.path.exists(self.install.path("u.zip")))
                [launch] = self.install.wait_for_launches()
                self.assertEqual(launch.args, ["-open", "report.txt"])

    def test_without_a_key_signatures_are_not_needed(self):
        self.settings()
        self.publish_signed("Signature=%%%")
        self.serve()
        self.assertEqual(self.install.run(["-open", "report.txt"]),
                         (0, START + "\n"))
        self.assert_updated()


class SigningToolTest(unittest.TestCase):
    def test_keygen_keeps_the_private_key_private(self):
        import tempfile
        folder = tempfile.mkdtemp(prefix="update-sign-")
        key = os.path.join(folder, "publisher.key")
        out = subprocess.run([SIGN_TOOL, "keygen", key], check=True,
                             capture_output=True, text=True).stdout
        with open(key) as f:
            secret = f.read().strip()
        with open(key + ".pub") as f:
            public = f.read().strip()
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        self.assertIn(public, out)
        self.assertNotIn(secret, out)
        self.assertEqual(len(base64.b64decode(public)), 32)
        # An existing key is never overwritten.
        again = subprocess.run([SIGN_TOOL, "keygen", key],
                               capture_output=True, text=True)
        self.assertNotEqual(again.returncode, 0)
        with open(key) as f:
            self.assertEqual(f.read().strip(), secret)
        subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    unittest.main()
