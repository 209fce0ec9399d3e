#!/usr/bin/env python3
"""The example runner itself: a page whose example fails fails the run, a
block marked not run is skipped, other blocks are never run, and examples
of one page see what the earlier ones made."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "examples.py")
PROG = "int main(void) {\n  int n = 0;\n  return n;\n}\n"


def run(page_text, source):
    page = os.path.join(source, "page.md")
    with open(page, "w", encoding="utf-8") as f:
        f.write(page_text)
    subprocess.run(["git", "-C", source, "add", "page.md"], check=True)
    build = os.path.join(source, "fakebuild")
    os.makedirs(build, exist_ok=True)
    r = subprocess.run([sys.executable, RUNNER, "--source", source, "--build", build, page],
                       capture_output=True, text=True)
    return r.returncode, r.stdout


def main():
    cases = [
        # (what, page, expected status, text the output must hold)
        ("a passing example", "```sh\necho hi > made.txt\n```\n\n```sh\ntest -s made.txt\n```\n", 0, "ran"),
        ("a failing example", "```sh\nfalse\n```\n", 1, "failed with status 1"),
        ("a failure inside a pipeline", "```sh\nfalse | cat\n```\n", 1, "failed"),
        ("a block marked not run", "<!-- not run: needs root -->\n```sh\nfalse\n```\n", 0, "not run (needs root)"),
        ("a block that is only shown", "```console\nfalse\n```\n", 0, ""),
        ("the build step taken as done",
         "```sh\ncmake -S . -B build -G Ninja && cmake --build build && test -d build\n```\n", 0, "ran"),
        ("a block that needs what is there", "<!-- needs: sh -->\n```sh\nfalse\n```\n", 1, "failed"),
        ("a block that needs what is missing",
         "<!-- needs: no-such-program -->\n```sh\nfalse\n```\n", 0, "has no no-such-program"),
        ("a python example", "```python\nimport sys\nsys.exit(3)\n```\n", 1, "status 3"),
        ("a file outside the clone is not there", "```sh\ntest ! -e untracked.txt\n```\n", 0, "ran"),
        ("a block that is its file", "<!-- file: prog.c -->\n```c\n" + PROG + "```\n", 0, "1 checked"),
        ("a block that differs from its file",
         "<!-- file: prog.c -->\n```c\n" + PROG.replace("0", "1") + "```\n", 1, "differs from prog.c"),
        ("a fragment of its file, indented otherwise",
         "<!-- from: prog.c -->\n```c\nint n = 0;\nreturn n;\n```\n", 0, "1 checked"),
        ("a fragment whose lines are not together in its file",
         "<!-- from: prog.c -->\n```c\nint main(void) {\nreturn n;\n```\n", 1, "not a part of prog.c"),
        ("a block that quotes a file that is not there",
         "<!-- from: gone.c -->\n```c\nx\n```\n", 1, "cannot be read"),
        ("a block indented by four spaces", "Text:\n\n    false\n", 1, "indented by four spaces"),
        ("an indented block after a fenced one", "```text\nx\n```\n\n    false\n", 1, "indented by four spaces"),
        ("a list item's indented lines are no block",
         "- an item\n\n  more of it:\n\n    still the item\n\n```sh\ntrue\n```\n", 0, "1 ran"),
        ("the counts of a page", "```sh\ntrue\n```\n\n<!-- not run: x -->\n```sh\nfalse\n```\n",
         0, "page.md: 1 ran, 1 not run, 0 skipped, 0 checked"),
    ]
    failed = 0
    for what, page, status, text in cases:
        with tempfile.TemporaryDirectory() as source:
            subprocess.run(["git", "init", "-q", source], check=True)
            with open(os.path.join(source, "untracked.txt"), "w") as f:
                f.write("x")
            with open(os.path.join(source, "prog.c"), "w") as f:
                f.write(PROG)
            subprocess.run(["git", "-C", source, "add", "prog.c"], check=True)
            got, out = run(page, source)
            if got != status or text not in out:
                print(f"FAIL {what}: status {got} (wanted {status}), output:\n{out}")
                failed += 1
            else:
                print(f"ok   {what}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
