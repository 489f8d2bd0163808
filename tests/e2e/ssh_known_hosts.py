#!/usr/bin/env python3
"""An SSH connection whose user's known_hosts is a named pipe, from outside: Test Connection
and Connect refuse the tunnel at once, naming the file, without ever opening the pipe, and
SIGTERM then ends the program at once.

Usage: ssh_known_hosts.py PROGRAM SCREENSHOT_DIR"""

import argparse
import os
import signal
import sys
import time

import connection_steps
import runner
from desktop import StepFailed, find, text_of

REASON = "cannot be read (it is not a regular file); the connection was refused"


def known_hosts(desk):
    return os.path.join(desk.home, ".ssh", "known_hosts")


def prepare(desk):
    os.makedirs(os.path.dirname(known_hosts(desk)), mode=0o700, exist_ok=True)
    os.mkfifo(known_hosts(desk), 0o600)


def fill(day, sheet, name, text, role="text"):
    field = day.wait_shown(sheet, role, name)
    day.desk.click(field)
    day.desk.paste(text)


def test_refuses_at_once(day):
    desk, server = day.desk, day.server
    connection_steps.first_start(day)
    desk.click(day.button(day.window, "New Connection"))
    sheet = lambda: desk.dialog("New Connection")
    url_field = day.wait_shown(sheet, "text", "From URL")
    desk.click(url_field)
    desk.paste(server.url())
    desk.key("Return")
    desk.wait_for(lambda: server.role in text_of(url_field), "the URL read into the form")
    desk.click(day.wait_shown(sheet, "check box", "Connect over SSH"))
    fill(day, sheet, "SSH Host", os.environ["PELIDOR_TEST_SSH_HOST"])
    fill(day, sheet, "SSH Port", os.environ["PELIDOR_TEST_SSH_PORT"])
    fill(day, sheet, "SSH User", os.environ["PELIDOR_TEST_SSH_USER"])
    fill(day, sheet, "SSH Password", os.environ["PELIDOR_TEST_SSH_PASSWORD"], role="password text")
    started = time.monotonic()
    desk.click(day.button(sheet, "Test Connection"))
    expected = f"\"{known_hosts(desk)}\" {REASON}"
    desk.wait_for(lambda: find(sheet(), "label", lambda name: expected in name), "the tunnel refused, naming the pipe",
                  timeout=20)
    # The login's own time-outs are 10 s and more; the refusal comes before any of them.
    if time.monotonic() - started > 8:
        raise StepFailed(f"the refusal took {time.monotonic() - started:.1f} s")
    if find(sheet(), "image", "failed") is None:
        raise StepFailed("the tunnel stage is not marked as failed")


def connect_refuses_at_once(day):
    desk = day.desk
    sheet = lambda: desk.dialog("New Connection")
    desk.click(day.button(sheet, "Add"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    started = time.monotonic()
    desk.click(day.connection_row())
    expected = f"\"{known_hosts(desk)}\" {REASON}"
    desk.wait_for(lambda: find(day.window(), "label", lambda name: expected in name),
                  "the connection refused, naming the pipe", timeout=20)
    if time.monotonic() - started > 8:
        raise StepFailed(f"the refusal took {time.monotonic() - started:.1f} s")


def sigterm_ends_at_once(day):
    desk = day.desk
    os.kill(desk.process.pid, signal.SIGTERM)
    if not desk.program_exited(10):
        raise StepFailed("the program did not end within 10 s of SIGTERM")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program ended with exit code {desk.process.returncode} on SIGTERM")
    if not os.path.exists(known_hosts(desk)) or os.path.isfile(known_hosts(desk)):
        raise StepFailed("the pipe was replaced")


STEPS = [
    ("test-connection", test_refuses_at_once),
    ("connect", connect_refuses_at_once),
    ("sigterm", sigterm_ends_at_once),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    return runner.run(args.program, args.screenshots, lambda day: runner.run_steps(day, STEPS), prepare=prepare)


if __name__ == "__main__":
    sys.exit(main())
