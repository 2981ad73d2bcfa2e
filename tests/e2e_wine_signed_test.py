"""End-to-end under Wine: signed updates. A vendor stamps the publisher's
public key into a prebuilt update.exe as the resource "UPDATE_PUBLIC_KEY";
that program installs only packages signed for the version the document
names, while the program as built, without a key, installs them as before."""

import os
import subprocess
import unittest

import wine_harness
from e2e_wine_update_test import (ARGS, DOCUMENT, PACKAGE, WineUpdateTest,
                                  setUpModule, tearDownModule)  # noqa: F401
from wine_harness import PROBE, session, windows_path

SIGN_TOOL = os.environ.get("UPDATE_SIGN_BIN", "build/native/update-sign")
KEY = os.environ.get("TEST_SIGNING_KEY",
                     "build/native/tests/test-signing.key")
REFUSED = "The update could not be verified: "


class SignedUpdateTest(WineUpdateTest):
    def setUp(self):
        super().setUp()
        self.settings()
        self.publish()
        out = subprocess.run(
            [SIGN_TOOL, "sign", KEY, os.path.join(self.site, "u.zip"), "2.0"],
            check=True, capture_output=True, text=True).stdout
        self.assertTrue(out.startswith("Signature="), out)
        with open(os.path.join(self.site, "update.txt"), "a") as f:
            f.write(out.strip() + "\n")

    def stamp_key(self):
        out = session().call([
            PROBE, "stamp", windows_path(self.install.path("update.exe")),
            "UPDATE_PUBLIC_KEY", windows_path(KEY + ".pub")])
        self.assertEqual(out.strip(), "stamped")

    def flip_a_byte(self):
        with open(os.path.join(self.site, "u.zip"), "r+b") as f:
            f.seek(40)
            byte = f.read(1)
            f.seek(40)
            f.write(bytes([byte[0] ^ 1]))

    def run_update(self):
        """Runs the updater to its end; returns the boxes it showed."""
        server = self.serve()
        watcher = self.watcher()
        self.assertEqual(self.install.run_updater(ARGS, timeout=60), 0)
        self.assertEqual(server.requests(), [DOCUMENT, PACKAGE])
        return self.boxes(watcher)

    def test_signed_package_is_applied_with_the_stamped_key(self):
        self.stamp_key()
        boxes = self.run_update()
        self.assertEqual([b.text for b in boxes], ["Update Start."])
        self.assert_updated()

    def test_altered_package_is_refused_with_the_stamped_key(self):
        self.stamp_key()
        self.flip_a_byte()
        boxes = self.run_update()
        self.assertEqual(len(boxes), 2, [b.text for b in boxes])
        refused = boxes[1]
        self.assertTrue(refused.text.startswith(REFUSED), refused.text)
        self.assertEqual((refused.caption, refused.icon, refused.buttons),
                         ("Update", "error", ["OK"]))
        # Nothing extracted, the package gone, the program started again as
        # it was, with its arguments.
        self.assert_not_updated()
        self.assertFalse(os.path.exists(self.install.path("u.zip")))
        [launch] = self.install.wait_for_launches()
        self.assertEqual(launch.args, ARGS)

    def test_program_as_built_needs_no_signature(self):
        boxes = self.run_update()
        self.assertEqual([b.text for b in boxes], ["Update Start."])
        self.assert_updated()


if __name__ == "__main__":
    unittest.main()
