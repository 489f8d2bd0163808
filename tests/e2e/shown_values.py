#!/usr/bin/env python3
"""What a field shows is the value it stands for, through the built program and the real server:
the steps of each module below, in one start of the program, after connecting. Each module gives
STEPS = [(name, step(day)), ...], makes the tables it needs with psql, and closes the tabs it opens.

Usage: shown_values.py PROGRAM SCREENSHOT_DIR"""

import argparse
import importlib
import sys

import connection_steps
import runner

# The modules whose steps run, in this order.
STEP_MODULES = ["value_steps", "row_detail_steps"]


def connect(day):
    connection_steps.first_start(day)
    connection_steps.new_connection(day)
    connection_steps.connect(day)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    steps = [("connect", connect)]
    for name in STEP_MODULES:
        steps += importlib.import_module(name).STEPS
    return runner.run(args.program, args.screenshots, lambda day: runner.run_steps(day, steps))


if __name__ == "__main__":
    sys.exit(main())
