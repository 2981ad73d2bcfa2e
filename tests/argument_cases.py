"""The command lines that the updater forwards to the main program, as one
table for the Linux and the Windows program: each argument reaches the
main program whole, as if the user had started it directly."""

from dataclasses import dataclass


@dataclass
class Case:
    name: str
    argv: list          # the updater's arguments on Linux
    tail: str           # its command line after its name on Windows
    windows_args: list  # what the main program's C run-time reads in
                        # "Velto20.exe  " + tail
    blank: bool = False  # every argument blank: the main program alone


CASES = [
    Case("a blank inside an argument", ["-open", "report 1.txt"],
         '-open "report 1.txt"', ["-open", "report 1.txt"]),
    Case("an empty quoted argument", ["a", "", "b"], 'a "" b',
         ["a", "", "b"]),
    # The main program's own rules decide what a backslash before a quote
    # means; it gets the text exactly as the updater did.
    Case("a trailing backslash before a quote", ["C:\\My Dir\\", "next"],
         '"C:\\My Dir\\" next', ['C:\\My Dir" next']),
    Case("tabs", ["a\tb", "c d"], 'a\tb "c\td"', ["a", "b", "c\td"]),
    Case("only blanks", [" ", ""], '" " ""', [], blank=True),
    Case("non-ASCII", ["résumé.txt", "C:\\Users\\Ann Lee\\Ωmega ✓.txt"],
         'résumé.txt "C:\\Users\\Ann Lee\\Ωmega ✓.txt"',
         ["résumé.txt", "C:\\Users\\Ann Lee\\Ωmega ✓.txt"]),
]
