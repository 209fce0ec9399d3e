#!/usr/bin/env python3
"""Runs the examples of the README and of docs/ as a reader would run them.

Every fenced block whose info string is `sh` is a shell example and every
block marked `python` a Python one; they are run in the order they appear,
one markdown file at a time, in a scratch copy of the repository's files
(what a fresh clone holds), so an example may use what an earlier example
of the same page made, and only that. A block just below a line
`<!-- not run: REASON -->` is shown, not run: the reason says why (it
installs system packages, runs this very suite, ...). A block below
`<!-- needs: NAME ... -->` runs where each NAME is a file of the build
(`quarlen-import`, `gdal_KAVEL.so`) or a program on PATH (`ogr2ogr`, `node`),
and is skipped, saying which is missing, elsewhere: the optional parts are
built only where their packages are installed. Blocks of any other info
string (`console`, `text`, `c`) are never run. A code block indented by four
spaces (outside a list) is an error: it would be neither run nor marked as
shown on purpose, so an example there is fenced instead.

A block of any kind just below `<!-- file: PATH -->` is the whole of the
repository's file PATH (a program of examples/ that a later example
compiles and runs), and one below `<!-- from: PATH -->` a fragment of it:
its lines, leading blanks aside, come one after the other in that file. The
runner checks both, so that the page shows what runs.

The build that the examples name as `build/` is the build under test: the
copy's `build` is a link to it, and the quick start's build step
(`cmake -S . -B build -G Ninja && cmake --build build && `) is taken as done,
since that build is what is being tested.

    examples.py --source DIR --build DIR [--list] [FILE.md ...]

Each page ends with a line of its counts: how many examples ran, were not
run and were skipped, and how many blocks were checked against their files.
Exit status 0 when every example ran with status 0, 1 on the first one
that failed or the first block that differs from its file (its text, output
and status are printed), 2 on bad usage.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BUILDSTEP = "cmake -S . -B build -G Ninja && cmake --build build && "
NOTRUN = re.compile(r"^<!-- not run: (.+) -->$")
NEEDS = re.compile(r"^<!-- needs: (.+) -->$")
QUOTES = re.compile(r"^<!-- (file|from): (\S+) -->$")
LISTITEM = re.compile(r"^(\s|[-*+]\s|\d+\.\s)")
INDENTED = "(indented)"


def blocks(path):
    """(info, text, skipreason, needs, line, quote) of every fenced block of a
    page; quote is ("file" or "from", PATH) or None. A code block indented
    by four spaces comes with the info INDENTED."""
    found = []
    lastbody = ""  # the last line of text before the blank lines above
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    skip = None
    needs = []
    quote = None
    while i < len(lines):
        line = lines[i]
        m = QUOTES.match(line.strip())
        if m:
            quote = (m.group(1), m.group(2))
            i += 1
            continue
        m = NOTRUN.match(line.strip())
        if m:
            skip = m.group(1)
            i += 1
            continue
        m = NEEDS.match(line.strip())
        if m:
            needs = m.group(1).split()
            i += 1
            continue
        if line.startswith("```"):
            info = line[3:].strip()
            start = i + 1
            j = start
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            if j == len(lines):
                raise SystemExit(f"{path}:{i + 1}: a fenced block that never ends")
            found.append((info, "\n".join(lines[start:j]) + "\n", skip, needs, i + 1, quote))
            skip = None
            needs = []
            quote = None
            lastbody = ""
            i = j + 1
            continue
        if line.startswith("    ") and i > 0 and not lines[i - 1].strip() and not LISTITEM.match(lastbody):
            j = i
            while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                j += 1
            found.append((INDENTED, "\n".join(lines[i:j]).rstrip() + "\n", skip, needs, i + 1, quote))
            skip = None
            needs = []
            quote = None
            i = j
            continue
        if line.strip():
            lastbody = line
        if line.strip():
            skip = None
            needs = []
            quote = None
        i += 1
    return found


def freshcopy(source, into):
    """The files a clone of source holds (git's tracked files, as they are in
    the work tree), copied into the folder into."""
    names = subprocess.run(["git", "-c", "safe.directory=*", "-C", source, "ls-files", "-z"], check=True,
                           capture_output=True).stdout.split(b"\0")
    for raw in names:
        if not raw:
            continue
        name = raw.decode()
        src = os.path.join(source, name)
        if not os.path.lexists(src):
            continue  # deleted in the work tree, not yet committed
        dst = os.path.join(into, name)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst, follow_symlinks=False)


def quotediffers(text, kind, source, path):
    """Why a block marked as the file path of source (kind "file") or a
    fragment of it ("from") is not that, or None when it is."""
    try:
        with open(os.path.join(source, path), encoding="utf-8") as f:
            whole = f.read()
    except OSError as e:
        return f"it quotes {path}, which cannot be read: {e.strerror}"
    if kind == "file":
        return None if text == whole else f"it differs from {path}"
    want = [line.strip() for line in text.split("\n") if line.strip()]
    have = [line.strip() for line in whole.split("\n") if line.strip()]
    for k in range(len(have) - len(want) + 1):
        if have[k:k + len(want)] == want:
            return None
    return f"its lines are not a part of {path}"


def runpage(page, source, build, env):
    """Runs the examples of one page: (status, counts by outcome)."""
    counts = {"ran": 0, "not run": 0, "skipped": 0, "checked": 0}
    found = blocks(page)
    for info, text, skip, needs, line, quote in found:
        if info == INDENTED:
            print(f"{os.path.relpath(page, source)}:{line}: a block indented by four spaces, which is never run; "
                  f"fence it (```sh or ```python to run it, ```text to show it):\n{text}")
            return 1, counts
    examples = [b for b in found if b[0] in ("sh", "python")]
    for info, text, skip, needs, line, quote in found:
        if quote:
            why = quotediffers(text, quote[0], source, quote[1])
            if why:
                print(f"{os.path.relpath(page, source)}:{line}: the block is not what it quotes: {why}")
                return 1, counts
            counts["checked"] += 1
    if not examples:
        return 0, counts
    with tempfile.TemporaryDirectory(prefix="quarlen-examples-") as scratch:
        clone = os.path.join(scratch, "clone")
        os.mkdir(clone)
        freshcopy(source, clone)
        os.symlink(os.path.abspath(build), os.path.join(clone, "build"))
        for info, text, skip, needs, line, quote in examples:
            where = f"{os.path.relpath(page, source)}:{line}"
            if skip:
                print(f"{where}: not run ({skip})")
                counts["not run"] += 1
                continue
            missing = [n for n in needs
                       if not os.path.exists(os.path.join(build, n)) and not shutil.which(n)]
            if missing:
                print(f"{where}: skipped, this build or machine has no {' '.join(missing)}")
                counts["skipped"] += 1
                continue
            if info == "sh":
                text = text.replace(BUILDSTEP, "")
                cmd = ["/bin/bash", "-euo", "pipefail", "-c", text]
            else:
                cmd = [sys.executable, "-c", text]
            r = subprocess.run(cmd, cwd=clone, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
            if r.returncode != 0:
                print(f"{where}: the example failed with status {r.returncode}:\n{text}")
                print(r.stdout.decode(errors="replace"))
                return 1, counts
            print(f"{where}: ran")
            counts["ran"] += 1
    return 0, counts


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--list", action="store_true", help="list the examples, run nothing")
    p.add_argument("pages", nargs="*")
    a = p.parse_args()
    pages = a.pages or [os.path.join(a.source, "README.md")] + sorted(
        os.path.join(a.source, "docs", n) for n in os.listdir(os.path.join(a.source, "docs"))
        if n.endswith(".md"))
    if a.list:
        for page in pages:
            for info, text, skip, needs, line, quote in blocks(page):
                state = f"not run: {skip}" if skip else ("runs" if info in ("sh", "python") else "shown")
                if info == INDENTED:
                    state = "an error: never run, to be fenced"
                if quote:
                    state += f", {'the file' if quote[0] == 'file' else 'a part of'} {quote[1]}"
                print(f"{os.path.relpath(page, a.source)}:{line}: {info or '(plain)'}: {state}")
        return 0
    env = dict(os.environ)
    lib = os.path.join(os.path.abspath(a.build), "libquarlen.so")
    env.setdefault("QUARLEN_LIBRARY", lib)
    env["PYTHONPATH"] = os.path.join(a.source, "python") + os.pathsep + env.get("PYTHONPATH", "")
    for page in pages:
        status, counts = runpage(page, a.source, a.build, env)
        print(f"{os.path.relpath(page, a.source)}: " + ", ".join(f"{n} {what}" for what, n in counts.items()))
        if status:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
