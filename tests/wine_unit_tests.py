"""Runs the Windows build's unit tests (the Windows backend) under Wine and
ends with their exit code."""

import os
import subprocess
import sys

import wine_harness


def main():
    wine_harness.start_session()
    try:
        program = os.path.join(wine_harness.BUILD, "unit_tests.exe")
        if not os.path.isfile(program):
            print(f"{program} is missing: build the win64 preset first",
                  file=sys.stderr)
            return 1
        process = wine_harness.session().start(
            program, sys.argv[1:], stdin=subprocess.DEVNULL)
        try:
            return process.wait(timeout=300)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            print("the unit tests did not end", file=sys.stderr)
            return 1
    finally:
        wine_harness.stop_session()


if __name__ == "__main__":
    sys.exit(main())
