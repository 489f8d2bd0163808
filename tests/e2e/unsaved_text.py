#!/usr/bin/env python3
"""What is typed in an SQL tab reaches disk while the user types on, and what the program holds
is written when the terminal or session that started it hangs up. The built program is driven
from outside as in the user's day (tests/e2e/users_day.py): its own X server, keys through
xdotool, the editor read over the accessibility bus, the buffer and session files on disk.

Usage: unsaved_text.py PROGRAM SCREENSHOT_DIR (typing | hangup)

typing: keys at a person's speed, one every 100 ms and no pause, reach the buffer file while
  the typing goes on; a SIGKILL then leaves the text typed up to the last write, and the next
  start brings it back in the tab. A buffer written after the session file, of a tab the
  session does not list (its save had failed), is kept aside at that start, and the window
  says where.
hangup: the buffers' folder removed while the program runs is made again at the next write;
  SIGHUP right after an edit ends the program normally, with the edit in the buffer file and
  the session file written at the end."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import uuid

import connection_steps
import runner
from desktop import StepFailed, find, text_of


# Digits only: no keyword or object name starts with one, so the completion list never opens
# and the editor holds exactly what was typed.
TYPED = " ".join(str(number) for number in range(1000, 1016))


def open_sql_tab(day):
    """A new SQL tab of the connected connection, its editor with the keyboard."""
    day.desk.key("ctrl+t")
    return day.desk.wait_for(lambda: find(day.window(), "text", "SQL editor", predicate=lambda node: text_of(node) == ""),
                             "an empty editor in a new SQL tab")


def buffers_dir(day):
    return os.path.join(day.desk.data_dir, "Buffers")


def buffer_texts(day):
    """The SQL buffer files as {file name: text}."""
    folder = buffers_dir(day)
    if not os.path.isdir(folder):
        return {}
    texts = {}
    for name in os.listdir(folder):
        if name.endswith(".sql"):
            try:
                with open(os.path.join(folder, name), encoding="utf-8") as buffer:
                    texts[name] = buffer.read()
            except FileNotFoundError:
                pass
    return texts


def the_buffer(day):
    """The one buffer file and its text, or None while there is none."""
    texts = buffer_texts(day)
    if len(texts) > 1:
        raise StepFailed(f"more than one buffer file: {sorted(texts)}")
    return next(iter(texts.items()), None)


def session_tab_ids(day):
    with open(os.path.join(day.desk.data_dir, "session.json"), encoding="utf-8") as session:
        document = json.load(session)
    return {tab["id"] for connection in document["connections"].values() for tab in connection["tabs"]}


def typing(day):
    desk = day.desk
    editor = open_sql_tab(day)
    # xdotool waits half its delay after a key's press and half after its release: 200 gives a
    # key every 100 ms, some 8 s of typing.
    keys = subprocess.Popen(["xdotool", "type", "--delay", "200", TYPED], env=desk.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Each write the program makes while the keys come, in order.
        written = []

        def probe():
            found = the_buffer(day)
            if found and found[1] and (not written or written[-1] != found[1]):
                written.append(found[1])
            if len(written) >= 2:
                return "written"
            return "ended" if keys.poll() is not None else None
        outcome = desk.wait_for(probe, "two writes of the buffer, or the typing's end", timeout=60)
        if outcome != "written":
            raise StepFailed(f"{len(TYPED)} keys came 100 ms apart and the buffer was written {len(written)} times "
                             f"while they came: {written}")
        never_typed = [text for text in written if not TYPED.startswith(text)]
        if never_typed:
            raise StepFailed(f"the buffer held {never_typed}, which was never typed")
        held = text_of(editor)
        os.killpg(desk.process.pid, signal.SIGKILL)
        desk.program_exited(30)
    finally:
        # Killed between a key's press and its release, xdotool would leave the key down, and the
        # X server would repeat it into the next program: it types to its end into nothing.
        try:
            keys.wait(timeout=60)
        except subprocess.TimeoutExpired:
            keys.kill()
            keys.wait()

    name, kept = the_buffer(day)
    if not kept or not TYPED.startswith(kept) or len(kept) < len(written[-1]):
        raise StepFailed(f"after the SIGKILL the buffer holds {kept!r}; the editor held {held!r}")
    print(f"  the editor held {len(held)} characters; after the SIGKILL the buffer holds {len(kept)}", flush=True)

    # A tab whose buffer was written after the last session file that could be saved: the
    # session does not list it, and its text must not be taken for an orphan.
    unlisted = str(uuid.uuid4()).upper() + ".sql"
    unlisted_text = "select 'typed while the session could not be saved'"
    with open(os.path.join(buffers_dir(day), unlisted), "w", encoding="utf-8") as buffer:
        buffer.write(unlisted_text)
    session_time = os.stat(os.path.join(desk.data_dir, "session.json")).st_mtime
    os.utime(os.path.join(buffers_dir(day), unlisted), (session_time + 5, session_time + 5))

    # The next start brings the tab back with what the buffer kept, and keeps the other aside.
    desk.start_program()
    kept_aside = os.path.join(buffers_dir(day), "Tabs not restored")
    day.wait_shown(day.window, "label", lambda label: kept_aside in label, "the notice of the text kept aside")
    with open(os.path.join(kept_aside, unlisted), encoding="utf-8") as buffer:
        if buffer.read() != unlisted_text:
            raise StepFailed(f"the text kept in {kept_aside} is not the one typed")
    desk.click(day.connection_row())
    day.tab(lambda title: title.startswith("Query"), "the SQL tab again")
    editor = day.wait_shown(day.window, "text", "SQL editor", "the SQL editor")
    desk.wait_for(lambda: text_of(editor) == kept, f"the SQL tab holding the {len(kept)} characters kept")
    if name[:-len(".sql")] not in session_tab_ids(day):
        raise StepFailed(f"the session does not list the tab of {name}")


def hangup(day):
    desk = day.desk
    editor = open_sql_tab(day)
    first = "1000"
    desk.type(first)
    desk.wait_for(lambda: (found := the_buffer(day)) is not None and found[1] == first,
                  f"the buffer holding {first!r}")
    # The session on disk is the autosaver's; removed, it can only come back from the write at
    # the end.
    session = os.path.join(desk.data_dir, "session.json")
    desk.wait_for(lambda: os.path.exists(session), "the session file")
    os.remove(session)
    # The whole buffers' folder goes too, as a clean-up by hand might take it: the next write
    # makes it again.
    shutil.rmtree(buffers_dir(day))

    last = first + " + 2"
    desk.type(" + 2")
    desk.wait_for(lambda: text_of(editor) == last, f"the editor holding {last!r}")
    desk.wait_for(lambda: (found := the_buffer(day)) is not None and found[1] == last,
                  f"the buffer holding {last!r} in a folder made again")
    os.kill(desk.process.pid, signal.SIGHUP)
    if not desk.program_exited(30):
        raise StepFailed("the program did not end on SIGHUP")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program ended with {desk.process.returncode} on SIGHUP, not like Quit")
    name, kept = the_buffer(day)
    if kept != last:
        raise StepFailed(f"the buffer holds {kept!r}, not the last edit {last!r}")
    if not os.path.exists(session):
        raise StepFailed("the session file was not written at the end")
    if name[:-len(".sql")] not in session_tab_ids(day):
        raise StepFailed(f"the session written at the end does not list the tab of {name}")


CASES = {"typing": typing, "hangup": hangup}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    def connected_then_case(day):
        connection_steps.first_start(day)
        connection_steps.new_connection(day)
        connection_steps.connect(day)
        CASES[args.case](day)
        day.desk.screenshot(args.case)

    return runner.run(args.program, args.screenshots, connected_then_case)


if __name__ == "__main__":
    sys.exit(main())
