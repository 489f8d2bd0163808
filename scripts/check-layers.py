#!/usr/bin/env python3
"""Fails, naming each offending line, when a file of app/ includes a header its layer may not use.

The layers of app/, top to bottom (docs/ARCHITECTURE.md, "Layers"):
  shell        the composition root; app/main.cpp belongs to it
  areas        one folder per part of the window; each uses only itself and the layers below
  grid         the data grid the table tab and the SQL results share
  kit          the widget kit: layout builders, the spacing scale, small widgets every view builds with
  base         seams, root model, fonts, symbols, small shared widgets, the contracts between areas
A file may include its own folder and any folder of a lower layer, never a higher one and never
another area. Quoted includes are written from the top of the repository ("app/…", "core/…"),
so that this check sees every one; an include of app/ in angle brackets (<app/…>, which compiles
because the top is an include folder) is held to the same rule. Every file of app/ sits in a
folder of a layer, but for app/main.cpp, and a tree without files fails: there is nothing to check.

Usage: scripts/check-layers.py [repository top]   (ctest runs it as layers.AppIncludes)
"""
import pathlib
import re
import sys

# Folder -> layer rank; a higher rank is a higher layer. The gaps leave room for a layer between.
SHELL, AREA, GRID, KIT, BASE = 30, 20, 10, 5, 0
LAYERS = {
    "shell": SHELL,
    "tabs": AREA,
    "tabletab": AREA,
    "sqleditor": AREA,
    "sidebar": AREA,
    "openanything": AREA,
    "connections": AREA,
    "preferences": AREA,
    "structureview": AREA,
    "importexport": AREA,
    "backup": AREA,
    "grid": GRID,
    "kit": KIT,
    "base": BASE,
}
NAMES = {SHELL: "the shell", AREA: "an area", GRID: "the grid", KIT: "the kit", BASE: "the base"}

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<(app/[^>]+)>)')


def allowed(source: str, target: str) -> bool:
    if source == target:
        return True
    # Areas sit side by side: none may use another.
    return LAYERS[source] > LAYERS[target] and not (LAYERS[source] == AREA and LAYERS[target] == AREA)


def main() -> int:
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    app = top / "app"
    problems = []
    files = sorted(p for p in app.rglob("*") if p.suffix in (".h", ".cpp"))
    if not files:
        print(f"{app}: no .h or .cpp files to check", file=sys.stderr)
        return 1
    for path in files:
        relative = path.relative_to(top).as_posix()
        parts = path.relative_to(app).parts
        if len(parts) == 1 and parts[0] != "main.cpp":
            problems.append(f"{relative}: only main.cpp sits at the top of app/; put it in the folder of its layer")
            continue
        source = parts[0] if len(parts) > 1 else "shell"  # app/main.cpp
        if source not in LAYERS:
            problems.append(f"{relative}: app/{source} is in no layer; add it to scripts/check-layers.py and to "
                            "docs/ARCHITECTURE.md")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1) or match.group(2)
            if header.startswith("core/"):
                continue
            if not header.startswith("app/"):
                problems.append(f'{relative}:{number}: "{header}": write includes from the top ("app/…")')
                continue
            target = header.split("/")[1]
            if target not in LAYERS:
                problems.append(f'{relative}:{number}: "{header}": app/{target} is in no layer')
            elif not allowed(source, target):
                if LAYERS[source] == LAYERS[target]:
                    why = f"app/{source} may not use another area"
                else:
                    why = f"app/{source} ({NAMES[LAYERS[source]]}) may not use {NAMES[LAYERS[target]]} above it"
                problems.append(f'{relative}:{number}: includes "{header}": {why}')
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print(f"{len(problems)} include(s) break the layers of app/ (docs/ARCHITECTURE.md, \"Layers\")",
              file=sys.stderr)
        return 1
    print(f"{len(files)} files of app/ keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
