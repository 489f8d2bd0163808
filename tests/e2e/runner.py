"""What every end-to-end script does around its own steps: it skips without the test services
(fails under CI), clears the pictures of its last run, makes the server's fixture, the desktop
and a work folder, runs its steps with a picture and the time of each, and on a failure keeps a
picture, the program's stderr, its ToolLogs and the accessible tree; it always stops the program
and cleans up."""

import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

from day import Day
from desktop import Desktop, StepFailed
from server import Server

SKIP = 77


def run(program, screenshots, body, window_manager=None, prepare=None, finish=None):
    """Runs body(day) on a desktop of its own and returns the exit code: 0 when it passed, 1 when
    it raised, SKIP when the test services are not running (1 under CI). prepare(desktop) runs
    before the program first starts, finish(desktop) before the desktop stops."""
    if not os.environ.get("PELIDOR_TEST_SERVICES"):
        message = "the test services are not running (scripts/test-services.sh start DIR; source DIR/env)"
        if os.environ.get("CI") == "true":
            print("FAILED: " + message, file=sys.stderr)
            return 1
        print("*** SKIPPED: " + message + " ***")
        return SKIP
    # Only this run's pictures and logs are left to look at.
    if os.path.isdir(screenshots):
        for entry in os.listdir(screenshots):
            if entry.startswith("e2e-"):
                path = os.path.join(screenshots, entry)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    server = Server(os.environ)
    server.create_fixture()
    desktop = Desktop(program, screenshots, window_manager=window_manager)
    if prepare:
        prepare(desktop)
    work_dir = tempfile.mkdtemp(prefix="pelidor-e2e-")
    try:
        body(Day(desktop, server, work_dir))
        return 0
    except Exception as error:
        desktop.screenshot("failed")
        traceback.print_exc()
        logs = os.path.join(screenshots, "e2e-failure-logs")
        desktop.keep_logs(logs)
        print(f"FAILED: {error}\n(screenshots in {screenshots}, the program's stderr, ToolLogs and "
              f"accessible tree in {logs})", file=sys.stderr)
        return 1
    finally:
        if finish:
            finish(desktop)
        desktop.stop()
        desktop.cleanup()
        server.drop_fixture()
        shutil.rmtree(work_dir, ignore_errors=True)


def run_steps(day, steps, numbers=None):
    """Runs the steps, (name, step(day)) pairs, those of `numbers` (from 1) or all, in order,
    each followed by its picture and the time it took."""
    for number in numbers or range(1, len(steps) + 1):
        name, step = steps[number - 1]
        day.desk.step_number = number
        started = time.monotonic()
        step(day)
        day.desk.screenshot(name)
        print(f"step {number:2d} {name}: {time.monotonic() - started:.1f} s", flush=True)


def main(steps):
    """The whole of a script that runs its steps on a desktop of its own: its arguments are the
    program, the folder of its pictures and, optionally, --window-manager. Returns the exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    parser.add_argument("--window-manager")
    args = parser.parse_args()
    return run(args.program, args.screenshots, lambda day: run_steps(day, steps), window_manager=args.window_manager)


def run_cases(cases, run_case):
    """Runs run_case(case) for each (name, case) pair, printing the time of each; a failure names
    its case."""
    started = time.monotonic()
    for name, case in cases:
        case_started = time.monotonic()
        try:
            run_case(case)
        except Exception as error:
            raise StepFailed(f"{name}: {error}") from error
        print(f"  {time.monotonic() - case_started:4.1f} s  {name}", flush=True)
    print(f"  {len(cases)} cases in {time.monotonic() - started:.1f} s", flush=True)
