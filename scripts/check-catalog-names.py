#!/usr/bin/env python3
"""Fails, naming each offending line, when SQL the program sends names a catalog table, function or
type without its schema, pg_catalog.

A temporary table is found before the catalog by an unqualified name, and so is its row type by a
cast: a session with a temporary table "pg_attribute" or "int4" would make such a read fail, and
inside the user's transaction block fail the block. search_path can hide the catalog's functions
the same way. So every catalog name in the program's SQL is written "pg_catalog.name".

The check reads the string literals of core/ and app/ (C++ sources and headers; comments are not
SQL) and looks in them for a relation named "pg_…" after FROM or JOIN, a call of a "pg_…" function
or of one of the catalog functions listed below, and a cast to one of the catalog types listed
below, each without "pg_catalog." in front. A tree in which it finds no qualified catalog name at
all fails: it would be checking nothing.

Usage: scripts/check-catalog-names.py [repository top]   (ctest runs it as sql.CatalogNamesQualified)
"""
import pathlib
import re
import sys

FUNCTIONS = ("format_type", "to_regclass", "to_regtype", "to_regproc", "to_regnamespace", "unnest", "array_agg",
             "string_agg", "current_setting", "set_config", "obj_description", "col_description",
             "quote_ident", "quote_literal", r"has_\w+_privilege", "generate_series")
TYPES = ("oid", "text", "name", "char", "int2", "int4", "int8", "float4", "float8", "bool", "regclass", "regtype",
         "regproc", "regnamespace", "int2vector", "oidvector")

RULES = [
    (re.compile(r"\b(?:FROM|JOIN)\s+(pg_\w+)\b(?!\.)", re.IGNORECASE), "catalog relation"),
    (re.compile(r"(?<![\w.])(pg_\w+|" + "|".join(FUNCTIONS) + r")\(", re.IGNORECASE), "catalog function"),
    (re.compile(r"::\s*(" + "|".join(TYPES) + r")\b(?!\s*\()", re.IGNORECASE), "catalog type"),
]
CHAR_LITERAL = re.compile(r"'(?:\\.|[^'\\])'")
STRING_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
QUALIFIED = re.compile(r"\bpg_catalog\.\w", re.IGNORECASE)


def literals(line):
    """The string literals of a line of C++, up to a comment that starts outside them."""
    code = CHAR_LITERAL.sub("''", line)
    found, position = [], 0
    while position < len(code):
        quote = code.find('"', position)
        comment = code.find("//", position)
        if comment != -1 and (quote == -1 or comment < quote):
            break
        if quote == -1:
            break
        match = STRING_LITERAL.match(code, quote)
        if not match:
            break
        found.append(match.group(1))
        position = match.end()
    return found


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems, qualified = [], 0
    for folder in ("core", "app"):
        for path in sorted((top / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                if line.lstrip().startswith("//"):
                    continue
                for text in literals(line):
                    qualified += len(QUALIFIED.findall(text))
                    for rule, what in RULES:
                        for match in rule.finditer(text):
                            if text[:match.start(1)].endswith("pg_catalog."):
                                continue
                            problems.append(f"{path.relative_to(top)}:{number}: {what} \"{match.group(1)}\" "
                                            "without pg_catalog.")
    for problem in problems:
        print(problem)
    if qualified == 0:
        print(f"no qualified catalog name in the SQL of {top}: nothing was checked")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
