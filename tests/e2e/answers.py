#!/usr/bin/env python3
"""Keys pressed where the program answers them, through the X server, in one start of the program:
a question is answered only by its answer (question_steps.py): each question and sheet the program
shows, met with Return held with a modifier and with the command key that opened it, stays open
with nothing run or changed, and plain Return, keypad Enter or Escape answers it; and Ctrl chords
in the SQL editor on a US, a French and a German keyboard, and in a line edit, type nothing, while
what is typed without Ctrl still types (chord_steps.py).

Usage: answers.py PROGRAM SCREENSHOT_DIR"""

import sys

import chord_steps
import question_steps
import runner

# The chords need only the connected connection the first question step makes, and the question
# steps end with quitting the program.
STEPS = question_steps.STEPS[:1] + chord_steps.STEPS + question_steps.STEPS[1:]


if __name__ == "__main__":
    sys.exit(runner.main(STEPS))
