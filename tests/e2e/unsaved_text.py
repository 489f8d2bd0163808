#!/usr/bin/env python3
"""What is typed in an SQL tab reaches disk while the user types on, and what the program holds
is written when the terminal or session that started it hangs up. The built program is driven
from outside as in the user's day (tests/e2e/users_day.py): its own X server, keys through
xdotool, the editor read over the accessibility bus, the buffer and session files on disk.

Usage: unsaved_text.py PROGRAM SCREENSHOT_DIR (typing | hangup)

typing: keys at a person's speed, one every 100 ms and no pause, reach the buffer file while
  the typing goes on; a SIGKILL then leaves the text typed up to the last write. No start
  deletes a text: the next one, with the connection taken out of connections.json by hand and
  the session file dated ahead of the clock, keeps aside the buffer of a tab the session does
  not list, in the one folder its notice names (or, on a file system with no room for that
  folder, leaves it in place and says so, and the start after moves it), leaves files that are
  no tab's buffer alone, and carries the connection's tab over in the session it writes,
  saying that it waits. With connections.json put back, the start after brings the tab back
  with its text.
hangup: the buffers' folder removed while the program runs is made again at the next write;
  SIGHUP right after an edit ends the program normally, with the edit in the buffer file and
  the session file written at the end. Then files made by hand: a second connection, a session
  listing one tab id under both connections and a tab with the null id, and a lower-case twin
  beside a tab's buffer. The start gives those tabs ids of their own and saves the session at
  once: a SIGKILL the moment it is on disk finds each tab's text in the buffer the session
  names. Every tab shows the text it was listed with and writes a buffer of its own, so what is
  typed in each is in that tab after a restart; the twin is left as it was."""

import argparse
import ctypes
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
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

    tab_id = name[:-len(".sql")]
    folder = buffers_dir(day)

    # A tab whose buffer was written after the last session file that could be saved: the
    # session does not list it. The session file is dated ahead of the clock (the clock was set
    # back, or a backup put back), so the buffer looks older than the session.
    unlisted = str(uuid.uuid4()).upper() + ".sql"
    unlisted_text = "select 'typed while the session could not be saved'"
    write_text(os.path.join(folder, unlisted), unlisted_text)
    session = os.path.join(desk.data_dir, "session.json")
    ahead = time.time() + 24 * 3600
    os.utime(session, (ahead, ahead))
    # Files that are no tab's buffer, as a user or a file manager leaves them beside the buffers.
    others = {"notes.sql": "select 'my notes'", f"{tab_id} 2.sql": kept, f"{{{tab_id}}}.sql": kept}
    for other, text in others.items():
        write_text(os.path.join(folder, other), text)
    # connections.json edited by hand: the connection is missing for one run.
    connections = os.path.join(desk.data_dir, "connections.json")
    with open(connections, "rb") as file:
        saved_connections = file.read()
    document = json.loads(saved_connections)
    document["connections"] = []
    write_text(connections, json.dumps(document))
    free_disk = on_a_full_file_system(folder)

    desk.start_program()
    day.wait_shown(day.window, "label", lambda label: "1 SQL tab(s) wait for 1 saved connection(s) missing from "
                   f"\"{connections}\"" in label, "the notice of the tab waiting for its connection")
    kept_aside = os.path.join(folder, "Tabs not restored")
    if free_disk:
        day.wait_shown(day.window, "label", lambda label: f"stay in \"{folder}\"" in label,
                       "the notice of the text that could not be moved aside")
        expect_text(os.path.join(folder, unlisted), unlisted_text)
    else:
        print("  no file system could be mounted here: the full disk is not tried", flush=True)
        day.wait_shown(day.window, "label", lambda label: kept_aside in label, "the notice of the text kept aside")
        expect_text(os.path.join(kept_aside, unlisted), unlisted_text)
    expect_text(os.path.join(folder, name), kept)
    os.killpg(desk.process.pid, signal.SIGTERM)
    if not desk.program_exited(30):
        raise StepFailed("the program did not end on SIGTERM")
    if tab_id not in session_tab_ids(day):
        raise StepFailed("the session written without the connection dropped its tab")

    # The connection back, and room on the disk: the tab comes back with its text.
    write_text(connections, saved_connections.decode())
    if free_disk:
        free_disk()
    desk.start_program()
    if free_disk:
        day.wait_shown(day.window, "label", lambda label: kept_aside in label, "the notice of the text kept aside")
        expect_text(os.path.join(kept_aside, unlisted), unlisted_text)
    desk.click(day.connection_row())
    day.tab(lambda title: title.startswith("Query"), "the SQL tab again")
    editor = day.wait_shown(day.window, "text", "SQL editor", "the SQL editor")
    desk.wait_for(lambda: text_of(editor) == kept, f"the SQL tab holding the {len(kept)} characters kept")
    if tab_id not in session_tab_ids(day):
        raise StepFailed(f"the session does not list the tab of {name}")
    for other, text in others.items():
        expect_text(os.path.join(folder, other), text)
    folders = sorted(os.path.basename(path) for path in glob.glob(glob.escape(kept_aside) + "*"))
    if folders != ["Tabs not restored"]:
        raise StepFailed(f"the texts kept aside are in {folders}, not in one folder")


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def expect_text(path, text):
    try:
        with open(path, encoding="utf-8") as file:
            found = file.read()
    except FileNotFoundError:
        raise StepFailed(f"{path} is gone") from None
    if found != text:
        raise StepFailed(f"{path} holds {found!r}, not {text!r}")


# The file systems mounted for the run, detached before the desktop is cleaned up.
MOUNTED = []


def unmount(_desktop):
    for folder in MOUNTED:
        subprocess.run(["umount", "--lazy", folder], check=False)


def on_a_full_file_system(folder):
    """Puts the folder's files on a small file system of its own with no room for one more entry
    (a tmpfs whose every inode is used), seen by this script and the programs it starts from now
    on, and returns what gives it room again; None where no file system can be mounted (not
    root, or no mount namespace)."""
    clone_newns = 0x00020000
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(clone_newns) != 0:
        return None
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    held = tempfile.mkdtemp(prefix="pelidor-e2e-buffers-")
    names = os.listdir(folder)
    for entry in names:
        shutil.move(os.path.join(folder, entry), os.path.join(held, entry))
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size=1m,mode=0700,nr_inodes={len(names) + 1}", "tmpfs", folder],
                   check=True)
    for entry in names:
        shutil.move(os.path.join(held, entry), os.path.join(folder, entry))
    os.rmdir(held)
    MOUNTED.append(folder)
    return lambda: subprocess.run(["mount", "-o", "remount,nr_inodes=1000", folder], check=True)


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


NULL_ID = "00000000-0000-0000-0000-000000000000"


def session_tabs(day):
    """The session file's tabs, as (connection id, tab) pairs."""
    with open(os.path.join(day.desk.data_dir, "session.json"), encoding="utf-8") as session:
        document = json.load(session)
    return [(connection, tab) for connection, entry in document["connections"].items() for tab in entry["tabs"]]


def each_id_once(day):
    ids = [tab["id"] for _, tab in session_tabs(day)]
    return len(ids) == len(set(ids)) and NULL_ID not in ids


def second_connection(day):
    """A second saved connection to the same database, put into connections.json by hand with its
    password in the keyring beside the first's; returns the ids of both."""
    desk = day.desk
    stored = os.path.join(desk.data_dir, "connections.json")
    with open(stored, encoding="utf-8") as file:
        document = json.load(file)
    first = document["connections"][0]
    second = dict(first, id=str(uuid.uuid4()).upper(), name="Second")
    document["connections"].append(second)
    write_text(stored, json.dumps(document))
    # The first's item tells how the keyring holds a password: the second's is the same but for
    # the account, which names the connection.
    found = subprocess.run(["secret-tool", "search", "--all", "server", "com.vantrell.pelidor",
                            "user", f"{first['id']}.dbPassword"], env=desk.env, capture_output=True, text=True,
                           timeout=60, check=True)
    attributes = {}
    for line in (found.stdout + found.stderr).splitlines():
        key, _, value = line.partition(" = ")
        if key.startswith("attribute.") and key != "attribute.xdg:schema":
            attributes[key[len("attribute."):]] = value
    if attributes.get("user") != f"{first['id']}.dbPassword":
        raise StepFailed(f"the first connection's password is not in the keyring as expected: {attributes}")
    attributes["user"] = f"{second['id']}.dbPassword"
    subprocess.run(["secret-tool", "store", "--label", "pelidor e2e second connection"]
                   + [part for pair in attributes.items() for part in pair],
                   input=day.server.password, env=desk.env, text=True, timeout=60, check=True)
    return first["id"], second["id"]


def show_tab(day, number, text):
    """The selected connection's tab at that place (from 1), brought forward with its key; its
    editor, holding the text."""
    desk = day.desk
    desk.shortcut(f"ctrl+{number}")
    return desk.wait_for(lambda: find(day.window(), "text", "SQL editor", predicate=lambda node: text_of(node) == text),
                         f"tab {number} holding {text!r}")


def shared_buffers(day):
    desk = day.desk
    folder = buffers_dir(day)
    first, second = second_connection(day)
    shared, twin = str(uuid.uuid4()).upper(), str(uuid.uuid4()).upper()
    database = day.server.database

    def sql_tab(tab_id, title):
        return {"id": tab_id, "kind": {"sql": {}}, "database": database, "title": title}
    with open(os.path.join(desk.data_dir, "session.json"), encoding="utf-8") as file:
        document = json.load(file)
    document["connections"][first]["tabs"] += [sql_tab(shared, "Shared here"), sql_tab(NULL_ID, "Null id"),
                                               sql_tab(twin, "Twin")]
    document["connections"][second] = {"tabs": [sql_tab(shared, "Shared there")], "activeTabID": shared}
    write_text(os.path.join(desk.data_dir, "session.json"), json.dumps(document))
    planted = {f"{shared}.sql": "select 'shared'", f"{NULL_ID}.sql": "select 'null id'",
               f"{twin}.sql": "select 'twin'", f"{twin.lower()}.sql": "select 'lower-case twin'"}
    for name, text in planted.items():
        write_text(os.path.join(folder, name), text)

    # The tabs given an id of their own are saved under it without waiting for a change, well
    # before a tab's own delayed write of its text: killed the moment that session is on disk,
    # the program has written their buffers with it.
    desk.start_program(wait_for_window=False)
    desk.wait_for(lambda: each_id_once(day), "a session file listing each tab id once, none the null id")
    os.killpg(desk.process.pid, signal.SIGKILL)
    desk.program_exited(30)
    texts = buffer_texts(day)
    listed = {tab["title"]: texts.get(f"{tab['id']}.sql") for _, tab in session_tabs(day)}
    for title, text in (("Shared here", "select 'shared'"), ("Null id", "select 'null id'"), ("Twin", "select 'twin'"),
                        ("Shared there", "select 'shared'")):
        if listed.get(title) != text:
            raise StepFailed(f"killed once the session was saved, the buffer of \"{title}\" holds "
                             f"{listed.get(title)!r}, not {text!r}")

    # The next start shows each tab's text (show_tab below waits for it in each).
    desk.start_program()
    rows = {first: day.connection_row,
            second: lambda: day.wait_shown(day.sidebar, "label", "Second", "the second connection's row")}
    # Behind the tab the first connection had already.
    tabs = {first: [(2, "Shared here", "select 'shared'"), (3, "Null id", "select 'null id'"),
                    (4, "Twin", "select 'twin'")],
            second: [(1, "Shared there", "select 'shared'")]}
    typed = {}
    for connection, its_tabs in tabs.items():
        desk.click(rows[connection]())
        for number, title, text in its_tabs:
            editor = show_tab(day, number, text)
            desk.click(editor)
            desk.key("ctrl+End")
            typed[title] = f"{text} {2001 + len(typed)}"
            desk.type(typed[title][len(text):])
            desk.wait_for(lambda: text_of(editor) == typed[title], f"the editor holding {typed[title]!r}")
    desk.wait_for(lambda: set(typed.values()) <= set(buffer_texts(day).values()), "every tab's text in a buffer")
    os.killpg(desk.process.pid, signal.SIGTERM)
    if not desk.program_exited(30):
        raise StepFailed("the program did not end on SIGTERM")

    # At the next start the null id's tab, and the second connection's, listed under the first's
    # id, show what was typed in them. Each tab is listed once, with a buffer of its own holding
    # what was typed in it; nothing was kept aside, and the null id's file and the lower-case twin
    # are as they were planted.
    desk.start_program()
    for connection, number, title in ((first, 3, "Null id"), (second, 1, "Shared there")):
        desk.click(rows[connection]())
        show_tab(day, number, typed[title])
    if not each_id_once(day):
        raise StepFailed(f"the session lists a tab id twice, or the null id: {session_tabs(day)}")
    texts = buffer_texts(day)
    by_title = {tab["title"]: texts.get(f"{tab['id']}.sql") for _, tab in session_tabs(day)}
    for title, text in typed.items():
        if by_title.get(title) != text:
            raise StepFailed(f"the buffer of \"{title}\" holds {by_title.get(title)!r}, not {text!r}")
    for name in (f"{NULL_ID}.sql", f"{twin.lower()}.sql"):
        expect_text(os.path.join(folder, name), planted[name])
    if os.path.exists(os.path.join(folder, "Tabs not restored")):
        raise StepFailed(f"texts were kept aside: {os.listdir(os.path.join(folder, 'Tabs not restored'))}")


def hangup_then_shared_buffers(day):
    hangup(day)
    shared_buffers(day)


CASES = {"typing": typing, "hangup": hangup_then_shared_buffers}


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

    return runner.run(args.program, args.screenshots, connected_then_case, finish=unmount)


if __name__ == "__main__":
    sys.exit(main())
