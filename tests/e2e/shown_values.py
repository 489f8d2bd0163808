#!/usr/bin/env python3
"""What a field shows is the value it stands for, through the built program and the real server,
in one start of the program after connecting: values edited in place keep every character the user
did not change, and a refused Row details text can be given up (value_steps.py,
row_detail_steps.py); the filter bar's rows and raw WHERE field show the filter the grid is
filtered by, after Apply, Clear, Reload, a page, Filter by This Value, a tab switch and a restart
with the session restored (filter_bar_steps.py). Each module gives STEPS = [(name, step(day)), ...],
makes the tables it needs with psql, and closes the tabs it opens.

Usage: shown_values.py PROGRAM SCREENSHOT_DIR"""

import sys

import connection_steps
import filter_bar_steps
import row_detail_steps
import runner
import value_steps


def connect(day):
    connection_steps.first_start(day)
    connection_steps.new_connection(day)
    connection_steps.connect(day)


STEPS = [
    ("connect", connect),
    *value_steps.STEPS,
    *row_detail_steps.STEPS,
    # Last: they end with a restart of the program.
    *filter_bar_steps.STEPS,
]


if __name__ == "__main__":
    sys.exit(runner.main(STEPS))
