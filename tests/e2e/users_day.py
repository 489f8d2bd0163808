#!/usr/bin/env python3
"""A user's working day with the built program, driven from outside: input through the X server,
what is on screen read through the accessibility bus, and every step checked on the server and
on disk as well.

Usage: users_day.py PROGRAM SCREENSHOT_DIR [--only 1-3,7] [--window-manager openbox]
(--only runs those steps, in order; --window-manager runs the day under that window manager)"""

import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

import connection_steps
import file_steps
import restore_steps
import sql_steps
import table_steps
from day import Day
from desktop import Desktop
from server import Server

SKIP = 77

STEPS = [
    ("first-start", connection_steps.first_start),
    ("new-connection", connection_steps.new_connection),
    ("connect", connection_steps.connect),
    ("open-table", table_steps.open_table),
    ("filter", table_steps.filter_rows),
    ("edit-cell", table_steps.edit_cell),
    ("sql-tab", sql_steps.sql_tab),
    ("export", sql_steps.export_result),
    ("switch-tabs", sql_steps.switch_tabs),
    ("reorder-tabs", sql_steps.reorder_tabs),
    ("import", file_steps.import_file),
    ("back-up", file_steps.back_up),
    ("drop-table", file_steps.drop_table),
    ("restore", restore_steps.restore),
    ("restart", restore_steps.restart),
]


def chosen_steps(only):
    if not only:
        return list(range(1, len(STEPS) + 1))
    numbers = []
    for part in only.split(","):
        first, _, last = part.partition("-")
        numbers += range(int(first), int(last or first) + 1)
    return numbers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    parser.add_argument("--only")
    parser.add_argument("--window-manager")
    args = parser.parse_args()
    if not os.environ.get("PELIDOR_TEST_SERVICES"):
        message = "the test services are not running (scripts/test-services.sh start DIR; source DIR/env)"
        if os.environ.get("CI") == "true":
            print("FAILED: " + message, file=sys.stderr)
            return 1
        print("*** SKIPPED: " + message + " ***")
        return SKIP
    # Only this run's pictures and logs are left to look at.
    if os.path.isdir(args.screenshots):
        for entry in os.listdir(args.screenshots):
            if entry.startswith("e2e-"):
                path = os.path.join(args.screenshots, entry)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    server = Server(os.environ)
    server.create_fixture()
    desktop = Desktop(args.program, args.screenshots, window_manager=args.window_manager)
    work_dir = tempfile.mkdtemp(prefix="pelidor-day-")
    day = Day(desktop, server, work_dir)
    started = time.monotonic()
    try:
        for number in chosen_steps(args.only):
            name, step = STEPS[number - 1]
            desktop.step_number = number
            step_started = time.monotonic()
            step(day)
            desktop.screenshot(name)
            print(f"step {number:2d} {name}: {time.monotonic() - step_started:.1f} s", flush=True)
        print(f"the day took {time.monotonic() - started:.1f} s")
        return 0
    except Exception as error:
        desktop.screenshot("failed")
        traceback.print_exc()
        logs = os.path.join(args.screenshots, "e2e-failure-logs")
        desktop.keep_logs(logs)
        print(f"FAILED: {error}\n(screenshots in {args.screenshots}, the program's stderr, ToolLogs and "
              f"accessible tree in {logs})", file=sys.stderr)
        return 1
    finally:
        desktop.stop()
        desktop.cleanup()
        server.drop_fixture()
        shutil.rmtree(work_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
