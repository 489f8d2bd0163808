#!/usr/bin/env python3
"""What the table tab's fields show is what the tab holds, after each step a user takes: the filter
bar's rows and raw WHERE field show the filter the grid is filtered by, after Apply, Clear, Reload,
a page, Filter by This Value, a tab switch and a restart with the session restored
(filter_bar_steps.py). One start of the program (and the restart, last).

Usage: shown_values.py PROGRAM SCREENSHOT_DIR"""

import argparse
import sys

import connection_steps
import filter_bar_steps
import runner

STEPS = [
    ("first-start", connection_steps.first_start),
    ("new-connection", connection_steps.new_connection),
    ("connect", connection_steps.connect),
    # Last: it ends with a restart of the program.
    *filter_bar_steps.STEPS,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    return runner.run(args.program, args.screenshots, lambda day: runner.run_steps(day, STEPS))


if __name__ == "__main__":
    sys.exit(main())
