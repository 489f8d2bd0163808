#!/usr/bin/env python3
"""Keys pressed where the program answers them, through the X server, in one start of the program:
Ctrl chords in the SQL editor on a US, a French and a German keyboard type nothing, while what is
typed without Ctrl still types (chord_steps.py).

Usage: answers.py PROGRAM SCREENSHOT_DIR"""

import argparse
import sys

import chord_steps
import connection_steps
import runner


def connect(day):
    """The day's one connection, made from its URL and connected."""
    connection_steps.first_start(day)
    connection_steps.new_connection(day)
    connection_steps.connect(day)


STEPS = [
    ("connect", connect),
    *chord_steps.STEPS,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    return runner.run(args.program, args.screenshots, lambda day: runner.run_steps(day, STEPS))


if __name__ == "__main__":
    sys.exit(main())
