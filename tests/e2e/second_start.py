#!/usr/bin/env python3
"""Starting the built program again while it runs over the same data folder, from outside: the
second start hands over to the running program (a second window there) and ends without writing
anything; both windows show the SQL tab's one text, whichever types, and run what they show; the
text typed last is there after SIGTERM and after quitting, each followed by a start. A
program killed with SIGKILL does not block the next start, two starts at once end as one
program with two windows, and a start that finds the folder held by a program that never answers
says so in a message window and ends, having written nothing. Who answers decides, not the lock
file alone: a lock file that cannot be taken or removed lets a start run at once, saying why, and
that program takes later starts and the lock once the file goes; a lock file removed or replaced
while the program runs is made again, and a later start still reaches the program; and a lock
file naming a live program of another data folder is taken at once.

Usage: second_start.py PROGRAM SCREENSHOT_DIR"""

import argparse
import glob
import os
import signal
import socket
import subprocess
import sys

import pyatspi

import connection_steps
import runner
import table_steps
from desktop import StepFailed, as_from_a_terminal, find, text_of

TYPED = "select 'typed in the first program'"
# Every start made here besides the desktop's own, stopped at the end whatever happened.
STARTED = []


def windows_of(desk, process):
    """The windows of one process of the program, by the accessibility bus."""
    saved = desk.process
    desk.process = process
    try:
        return desk.windows()
    finally:
        desk.process = saved


def main_windows(desk, process):
    return [window for window in windows_of(desk, process)
            if window.getRoleName() == "frame" and window.name.startswith("pelidor")]


def start_another(desk):
    log = open(desk.log_path, "ab")
    process = subprocess.Popen([desk.program], env=desk.env, stdout=log, stderr=log, start_new_session=True,
                               preexec_fn=as_from_a_terminal)
    log.close()
    STARTED.append(process)
    return process


def stop_the_others(desk):
    for process in STARTED:
        if process is not desk.process and process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def stored_files(desk):
    """Every regular file of the data folder and the settings folder, with its content."""
    stored = {}
    for root in (desk.data_dir, os.path.join(desk.home, ".config")):
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.isfile(path):
                    with open(path, "rb") as file:
                        stored[path] = file.read()
    return stored


def buffer_written(desk):
    """The SQL tab's buffer holds the text, and the session names the tab."""
    session = os.path.join(desk.data_dir, "session.json")
    for path in glob.glob(os.path.join(desk.data_dir, "Buffers", "*.sql")):
        tab = os.path.splitext(os.path.basename(path))[0]
        with open(path) as buffer:
            if buffer.read() == TYPED and os.path.exists(session) and tab in open(session).read():
                return True
    return False


def text_found_again(day):
    """After a start: the connection's SQL tab comes back holding the text typed last."""
    desk = day.desk
    typed = day.state.get("sql_text", TYPED)
    desk.click(day.connection_row())
    desk.click(day.tab(lambda title: title.startswith("Query"), "the SQL tab again"))
    editor = day.wait_shown(day.window, None, "SQL editor", "the SQL editor")
    desk.wait_for(lambda: text_of(editor) == typed, f"the SQL tab holding {typed!r} again")


def quit_program(desk):
    desk.shortcut("ctrl+q")
    if not desk.program_exited(60):
        raise StepFailed("the program did not quit on Ctrl+Q")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program quit with exit code {desk.process.returncode}")


def type_in_first_program(day):
    desk = day.desk
    connection_steps.first_start(day)
    connection_steps.new_connection(day)
    connection_steps.connect(day)
    desk.key("ctrl+t")
    editor = desk.wait_for(lambda: find(day.window(), "text", "SQL editor", predicate=lambda n: text_of(n) == ""),
                           "an empty editor in a new SQL tab")
    desk.type(TYPED)
    desk.wait_for(lambda: text_of(editor) == TYPED, f"the editor holding {TYPED!r}")
    desk.wait_for(lambda: buffer_written(desk), "the buffer and the session on disk", program_running=True)


def second_start_hands_over(day):
    desk = day.desk
    before = stored_files(desk)
    second = start_another(desk)
    desk.wait_for(lambda: second.poll() is not None, "the second start to end (it handed over)")
    if second.returncode != 0:
        raise StepFailed(f"the second start ended with exit code {second.returncode}")
    desk.wait_for(lambda: len(main_windows(desk, desk.process)) == 2, "a second window in the first program")
    after = stored_files(desk)
    changed = sorted(path for path in before.keys() | after.keys() if before.get(path) != after.get(path))
    if changed:
        raise StepFailed(f"files changed while the second start ran: {changed}")


def side_by_side(day):
    """The running program's two windows, moved apart so that each shows whole, as
    [(X window, accessible frame)] from left to right."""
    desk = day.desk
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(desk.process.pid), "--name",
                            "^pelidor"], env=desk.env, capture_output=True, text=True).stdout.split()
    if len(found) != 2:
        raise StepFailed(f"the program shows {len(found)} windows, not two")
    for index, window in enumerate(found):
        desk.xdotool("windowsize", window, "720", "860")
        desk.xdotool("windowmove", window, str(720 * index), "0")

    def left_of(frame):
        return frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x

    frames = desk.wait_for(lambda: (shown := sorted(main_windows(desk, desk.process), key=left_of))
                           and [left_of(frame) for frame in shown] == [0, 720] and shown,
                           "the two windows side by side")
    return list(zip(found, frames))


def editor_of(day, frame):
    """The SQL editor a window shows, the SQL tab brought forward there when it is not."""
    desk = day.desk
    editor = find(frame, "text", "SQL editor")
    if editor is None:
        desk.click(desk.wait_for(lambda: find(frame, None, lambda title: title.startswith("Query"),
                                              predicate=lambda node: node.getRoleName() not in
                                              ("list item", "label", "menu item")), "the SQL tab"))
        editor = desk.wait_for(lambda: find(frame, "text", "SQL editor"), "the SQL editor")
    return editor


def type_into(day, window, editor, text):
    """Types at the end of a window's editor, with the keyboard in that window."""
    desk = day.desk
    desk.xdotool("windowfocus", "--sync", window)
    desk.click(editor)  # below the one line: the caret goes to the end
    desk.type(text)


def both_windows_share_the_text(day):
    """Typed in either window, the text is the other's too; Run in one runs what it shows; after
    SIGTERM the buffer holds the last text, which the next start shows."""
    desk = day.desk
    (one, first_frame), (two, second_frame) = side_by_side(day)
    first, second = editor_of(day, first_frame), editor_of(day, second_frame)
    typed = TYPED
    for window, editor, other, addition in ((one, first, second, " || ' + window one'"),
                                            (two, second, first, " || ' + window two'")):
        typed += addition
        type_into(day, window, editor, addition)
        desk.wait_for(lambda: text_of(editor) == typed and text_of(other) == typed,
                      f"both windows showing {typed!r}")

    # Run in the window typed in last: its result is the statement both show.
    desk.key("ctrl+Return")
    shown = "typed in the first program + window one + window two"
    desk.wait_for(lambda: (grid := find(second_frame, "table")) is not None
                  and table_steps.column_texts(grid, "?column?", 1) == [shown],
                  f"the result {shown!r} in the window that ran it")

    os.kill(desk.process.pid, signal.SIGTERM)
    if not desk.program_exited(30) or desk.process.returncode != 0:
        raise StepFailed(f"the program did not end normally on SIGTERM ({desk.process.returncode})")
    buffers = glob.glob(os.path.join(desk.data_dir, "Buffers", "*.sql"))
    held = [open(path, encoding="utf-8").read() for path in buffers]
    if held != [typed]:
        raise StepFailed(f"after SIGTERM the buffers hold {held}, not {typed!r}")
    day.state["sql_text"] = typed
    desk.start_program()
    text_found_again(day)


def restart_finds_the_text(day):
    quit_program(day.desk)
    day.desk.start_program()
    text_found_again(day)


def kill_program(desk):
    """Ends the program as SIGKILL does, leaving its lock file behind. (A program quit within a
    second of its start would be reported by LeakSanitizer for the buffer save its restored SQL
    tab scheduled, a fault of its own.)"""
    os.killpg(desk.process.pid, signal.SIGKILL)
    desk.process.wait()


def start_after_sigkill(day):
    desk = day.desk
    kill_program(desk)
    if not os.path.exists(os.path.join(desk.data_dir, "pelidor.lock")):
        raise StepFailed("the killed program left no lock file to take over")
    desk.start_program()
    text_found_again(day)


def two_starts_at_once(day):
    desk = day.desk
    kill_program(desk)
    first, second = start_another(desk), start_another(desk)
    processes = (first, second)

    def one_program_with_two_windows():
        ended = [process for process in processes if process.poll() is not None]
        running = [process for process in processes if process.poll() is None]
        return len(ended) == 1 and len(running) == 1 and len(main_windows(desk, running[0])) == 2

    desk.wait_for(one_program_with_two_windows, "one program with two windows", program_running=False)
    desk.process = next(process for process in processes if process.poll() is None)
    ended = next(process for process in processes if process is not desk.process)
    if ended.returncode != 0:
        raise StepFailed(f"the start that handed over ended with exit code {ended.returncode}")


# Holds the data folder's lock as a running program that never answers would (one that hangs, or
# runs on another machine): the lock file QLockFile writes, under flock, until its input ends.
HUNG_HOLDER = """
import fcntl, os, sys
path = sys.argv[1]
descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
name = os.path.basename(os.readlink("/proc/self/exe"))
os.write(descriptor, f"{os.getpid()}\\n{name}\\n{sys.argv[2]}\\n".encode())
print("held", flush=True)
sys.stdin.read()
os.unlink(path)
"""


def start_refused_by_a_hung_holder(day):
    desk = day.desk
    kill_program(desk)
    lock = os.path.join(desk.data_dir, "pelidor.lock")
    os.remove(lock)  # the killed program's, which the stand-in takes in its stead
    holder = subprocess.Popen([sys.executable, "-c", HUNG_HOLDER, lock, socket.gethostname()],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if holder.stdout.readline().strip() != b"held":
            raise StepFailed("the stand-in holder could not take the lock")
        before = stored_files(desk)
        refused = start_another(desk)

        def message():
            for window in windows_of(desk, refused):
                if find(window, "label", "pelidor Is Already Running") is not None:
                    return window
            return None
        # It asks for 20 s before it gives up.
        window = desk.wait_for(message, "the message that pelidor is already running", program_running=False)
        detail = find(window, "label", lambda name: name.startswith("Another pelidor (process "))
        if detail is None or str(holder.pid) not in detail.name:
            raise StepFailed("the message does not name the process that holds the data folder")
        desk.click(find(window, "push button", "OK"))
        desk.wait_for(lambda: refused.poll() is not None, "the refused start to end", program_running=False)
        if refused.returncode != 1:
            raise StepFailed(f"the refused start ended with exit code {refused.returncode}, not 1")
        if stored_files(desk) != before:
            raise StepFailed("the refused start changed stored files")
    finally:
        holder.communicate(b"")


def lock_path(desk):
    return os.path.join(desk.data_dir, "pelidor.lock")


def lock_names(desk, process):
    """The lock file is a file naming the process."""
    try:
        with open(lock_path(desk), encoding="utf-8") as lock:
            return lock.readline().strip() == str(process.pid)
    except (OSError, UnicodeDecodeError):
        return False


def unguarded_notice(day, reason):
    return day.wait_shown(day.window, "label", lambda label: f"is not guarded: {reason}" in label,
                          f"the notice that the data folder is not guarded: {reason}")


def guarded_again(day):
    """The program holds the lock file, and the notice has gone."""
    desk = day.desk
    desk.wait_for(lambda: lock_names(desk, desk.process), "the program to take the lock")
    desk.wait_for(lambda: find(day.window(), "label", lambda label: "is not guarded" in label) is None,
                  "the notice that the data folder is not guarded to go")


def another_start_hands_over(desk):
    windows = len(main_windows(desk, desk.process))
    start = start_another(desk)
    desk.wait_for(lambda: start.poll() is not None, "the start to end (it handed over)")
    if start.returncode != 0:
        raise StepFailed(f"the start ended with exit code {start.returncode}")
    desk.wait_for(lambda: len(main_windows(desk, desk.process)) == windows + 1, "one more window in the program")


def start_over_an_unusable_lock(day):
    """A lock file the user cannot remove (left by a run under sudo, or a folder of its name), and
    nobody answering: the program starts at once, without the lock, saying why. It takes later
    starts, and the lock as soon as the file goes."""
    desk = day.desk
    lock = lock_path(desk)

    def another_users_file():
        with open(lock, "w") as file:
            file.write("1\npelidor\n")
        os.chown(lock, 65534, 65534)

    cases = [("is a folder", lambda: os.mkdir(lock))]
    if os.geteuid() == 0:
        cases.insert(0, ("belongs to another user", another_users_file))
    for reason, make in cases:
        if desk.process.poll() is None:
            kill_program(desk)
        if os.path.lexists(lock):
            os.remove(lock)
        make()
        desk.start_program()
        unguarded_notice(day, f'its lock file "pelidor.lock" {reason}')
    another_start_hands_over(desk)
    os.rmdir(lock)
    guarded_again(day)


# Puts a lock file of its own in the place of the program's, under flock, until its input ends.
REPLACING_HOLDER = """
import fcntl, os, sys
path = sys.argv[1]
descriptor = os.open(path + ".new", os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
os.write(descriptor, f"{os.getpid()}\\npelidor\\n{sys.argv[2]}\\n".encode())
os.rename(path + ".new", path)
print("held", flush=True)
sys.stdin.read()
os.unlink(path)
"""


def lock_replaced_while_running(day):
    """The lock file removed while the program runs is made again; another program's file in its
    place leaves the program unguarded, saying so, yet a later start still reaches it; once that
    file goes, the program takes the lock again."""
    desk = day.desk
    lock = lock_path(desk)
    os.remove(lock)
    desk.wait_for(lambda: lock_names(desk, desk.process), "the program to make its lock file again")
    holder = subprocess.Popen([sys.executable, "-c", REPLACING_HOLDER, lock, socket.gethostname()],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if holder.stdout.readline().strip() != b"held":
            raise StepFailed("the stand-in could not put its lock file in place")
        unguarded_notice(day, f'another program holds its lock file "pelidor.lock" (process {holder.pid})')
        another_start_hands_over(desk)
    finally:
        holder.communicate(b"")
    guarded_again(day)


def restart_over_a_copied_lock(day):
    """A lock file naming a live program of another data folder (copied while it ran), which holds
    no kernel lock on this file: the next start takes it at once, and the text is there."""
    desk = day.desk
    quit_program(desk)
    other = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"], stdin=subprocess.PIPE)
    try:
        with open(lock_path(desk), "w") as lock:
            lock.write(f"{other.pid}\npelidor\n{socket.gethostname()}\n")
        desk.start_program()
        desk.wait_for(lambda: lock_names(desk, desk.process), "the start to take the lock")
        text_found_again(day)
    finally:
        other.communicate(b"")


STEPS = [
    ("type-in-first", type_in_first_program),
    ("second-start", second_start_hands_over),
    ("shared-text", both_windows_share_the_text),
    ("restart", restart_finds_the_text),
    ("after-sigkill", start_after_sigkill),
    ("two-at-once", two_starts_at_once),
    ("hung-holder", start_refused_by_a_hung_holder),
    ("unusable-lock", start_over_an_unusable_lock),
    ("lock-replaced", lock_replaced_while_running),
    ("copied-lock", restart_over_a_copied_lock),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    return runner.run(args.program, args.screenshots, lambda day: runner.run_steps(day, STEPS),
                      finish=stop_the_others)


if __name__ == "__main__":
    sys.exit(main())
