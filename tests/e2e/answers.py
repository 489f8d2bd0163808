#!/usr/bin/env python3
"""A question is answered only by its answer: each question and sheet the program shows, met with
Return held with a modifier and with the command key that opened it, stays open with nothing run
or changed, and plain Return, keypad Enter or Escape answers it (tests/e2e/question_steps.py). One
start of the program.

Usage: answers.py PROGRAM SCREENSHOT_DIR"""

import argparse
import sys

import question_steps
import runner

STEPS = question_steps.STEPS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    return runner.run(args.program, args.screenshots, lambda day: runner.run_steps(day, STEPS))


if __name__ == "__main__":
    sys.exit(main())
