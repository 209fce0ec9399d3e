#!/usr/bin/env python3
"""The manual, the man pages and --help agree: where a program's page in
docs/ quotes `PROG --help`, the quote is what the program prints, and every
option that --help names is in the program's man page and its page.

    helptext_test.py SOURCE BUILD
"""

import os
import re
import subprocess
import sys


def quoted_help(page, prog):
    """The block below "`PROG --help` prints:" in a page, or None."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        if line.strip() == f"`{prog} --help` prints:":
            j = i + 1
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            k = j + 1
            while k < len(lines) and not lines[k].startswith("```"):
                k += 1
            return "\n".join(lines[j + 1:k]) + "\n"
    return None


def main():
    source, build = sys.argv[1], sys.argv[2]
    failed = checked = 0
    for prog in ("quarlen", "quarlen-export", "quarlen-import"):
        exe = os.path.join(build, prog)
        if not os.path.exists(exe):
            print(f"skip {prog}: not built here")
            continue
        out = subprocess.run([exe, "--help"], capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
        page = os.path.join(source, "docs", prog + ".md")
        man = os.path.join(source, "docs", "man", prog + ".1")
        quote = quoted_help(page, prog)
        if quote is not None:
            checked += 1
            if quote != out:
                print(f"FAIL {prog}: docs/{prog}.md quotes a --help that differs from the program's:")
                sys.stdout.writelines(__import__("difflib").unified_diff(
                    quote.splitlines(True), out.splitlines(True), "docs", "--help"))
                failed += 1
        options = sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", out)))
        with open(page, encoding="utf-8") as f:
            pagetext = f.read()
        with open(man, encoding="utf-8") as f:
            mantext = f.read().replace("\\-", "-")
        for opt in options:
            checked += 1
            missing = [name for name, text in ((f"docs/{prog}.md", pagetext), (f"docs/man/{prog}.1", mantext))
                       if not re.search(r"(?<![\w-])" + re.escape(opt) + r"(?![\w-])", text)]
            if missing:
                print(f"FAIL {prog}: --help names {opt}, which {' and '.join(missing)} do not")
                failed += 1
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
