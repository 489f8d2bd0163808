#!/usr/bin/env python3
"""scripts/check-layers.py over small trees: it passes a tree that keeps the layers and fails,
naming the file, each way of breaking them.

Usage: check_layers_test.py CHECKER"""

import pathlib
import subprocess
import sys
import tempfile

# (what the tree shows, its files and their text, whether the check passes, a word its report names)
CASES = [
    ("layers kept", {"app/main.cpp": '#include "app/shell/Window.h"\n',
                     "app/shell/Window.h": '#include "app/tabs/Tab.h"\n#include <app/kit/Pill.h>\n',
                     "app/tabs/Tab.h": '#include "app/kit/Pill.h"\n#include "core/models/Value.h"\n',
                     "app/kit/Pill.h": "#include <QLabel>\n"}, True, None),
    ("an area including another in quotes", {"app/tabs/Tab.h": '#include "app/sidebar/Row.h"\n',
                                             "app/sidebar/Row.h": ""}, False, "app/tabs/Tab.h:1"),
    ("an area including another in angle brackets", {"app/tabs/Tab.h": "#include <app/sidebar/Row.h>\n",
                                                     "app/sidebar/Row.h": ""}, False, "app/tabs/Tab.h:1"),
    ("the kit including the shell in angle brackets", {"app/kit/Pill.h": "# include <app/shell/Window.h>\n",
                                                       "app/shell/Window.h": ""}, False, "app/kit/Pill.h:1"),
    ("a file at the top of app/ besides main.cpp", {"app/main.cpp": "", "app/Stray.cpp": ""}, False,
     "app/Stray.cpp"),
    ("no files at all", {"app/README": "nothing to compile\n"}, False, "no .h or .cpp"),
]


def run_case(checker, files):
    with tempfile.TemporaryDirectory() as top:
        for name, text in files.items():
            path = pathlib.Path(top, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        pathlib.Path(top, "app").mkdir(exist_ok=True)
        return subprocess.run([sys.executable, checker, top], capture_output=True, text=True, check=False)


def main():
    checker = sys.argv[1]
    failures = []
    for what, files, passes, named in CASES:
        result = run_case(checker, files)
        if (result.returncode == 0) != passes:
            failures.append(f"{what}: exit status {result.returncode}\n{result.stdout}{result.stderr}")
        elif named and named not in result.stderr:
            failures.append(f"{what}: the report does not name {named!r}:\n{result.stderr}")
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} trees judged right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
