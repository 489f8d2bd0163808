#!/usr/bin/env python3
"""Every key of the window's command table pressed in the real window, through the X server, each
in a state where its command is enabled, and its command seen to run; no press is one the program
calls ambiguous. The table is the program's own: its category "pelidor.commands" lists every key
a window registers, and the run fails on a key it never pressed.

Usage: command_keys.py PROGRAM SCREENSHOT_DIR [--window-manager openbox]"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

import pyatspi

import connection_steps
import restore_steps
import runner
import sql_steps
import table_steps
from desktop import StepFailed, centre, children, find, find_all, text_of

TABLE_LINE = re.compile(r"^pelidor\.commands: command (\w+) key (.+)$")
AMBIGUOUS = "Ambiguous shortcut"
STAGED = re.compile(r"(\d+) staged")
RESULT_ENTRY = re.compile(r"Result \d+")
CLOSE_TAB = re.compile(r"Close Tab \(.+\)")
QUICK_OPEN_FIELD = "Open table, view, function or saved query\u2026"
RAW_WHERE = "Raw WHERE (ANDed with the filters above)"

# Qt's portable key names that X names otherwise; a single letter is its small letter.
X_KEY_NAMES = {
    "Ctrl": "ctrl", "Shift": "shift", "Alt": "alt", "Meta": "super",
    "Return": "Return", "Enter": "KP_Enter", "Backspace": "BackSpace", "Del": "Delete", "Ins": "Insert",
    "Esc": "Escape", "PgUp": "Prior", "PgDown": "Next",
    "[": "bracketleft", "]": "bracketright", ",": "comma", ".": "period", "/": "slash", "\\": "backslash",
    ";": "semicolon", "'": "apostrophe", "`": "grave", "-": "minus", "=": "equal", "+": "plus",
}


def x_key(key):
    """xdotool's name of a key in Qt's portable text: "Ctrl+Shift+[" is "ctrl+shift+bracketleft"."""
    parts = key.split("+")
    if key.endswith("+"):  # the plus key itself
        parts = parts[:-2] + ["+"]
    *modifiers, name = parts
    names = [X_KEY_NAMES[modifier] for modifier in modifiers]
    names.append(X_KEY_NAMES.get(name, name.lower() if len(name) == 1 else name))
    return "+".join(names)


class Keys:
    """The program's command table, and the keys of it this run pressed."""

    def __init__(self, desk):
        self.desk = desk
        self.table = {}
        with open(desk.log_path, encoding="utf-8", errors="replace") as log:
            for line in log:
                found = TABLE_LINE.match(line.rstrip("\n"))
                if found and found.group(2) not in self.table.setdefault(found.group(1), []):
                    self.table[found.group(1)].append(found.group(2))
        if not self.table:
            raise StepFailed("the program listed no command keys")
        self.pressed = set()

    def of(self, command):
        if command not in self.table:
            raise StepFailed(f"the command table has no key for {command}")
        return self.table[command]

    def press(self, command, key=None):
        key = key or self.of(command)[0]
        if key not in self.of(command):
            raise StepFailed(f"{key} is not a key of {command}")
        self.pressed.add((command, key))
        if os.environ.get("PELIDOR_E2E_TRACE"):
            print(f"  {time.monotonic():.2f} press {key} for {command}", flush=True)
        self.desk.key(x_key(key))

    def wait(self, probe, what):
        """Waits for what a press should do, as Desktop.wait_for does, and fails at once when the
        program calls a press ambiguous: it then does nothing."""
        def done_or_ambiguous():
            found = ambiguities(self.desk)
            return (AMBIGUOUS, found) if found else probe()
        result = self.desk.wait_for(done_or_ambiguous, what)
        if isinstance(result, tuple) and result[:1] == (AMBIGUOUS,):
            raise StepFailed(f"the program called a key press ambiguous, waiting for {what}: {result[1]}")
        return result

    def unpressed(self):
        return [f"{command} {key}" for command, keys in self.table.items() for key in keys
                if (command, key) not in self.pressed]


def map_function_keys(desk):
    """Gives the X server's keys F13 to F24 those names, as a keyboard that has them does: X11's
    standard keys include some (F16 copies, F18 pastes, F20 cuts, F14 undoes), and Xvfb's keymap
    names them otherwise. Without this xdotool would remap a spare key for each press, which a
    program may see before or after the change."""
    dump = subprocess.run(["xkbcomp", "-xkb", desk.display, "-"], env=desk.env, capture_output=True,
                          text=True, check=True, timeout=30).stdout
    named = re.sub(r"key <FK(1[3-9]|2[0-4])> \{\s*\[[^\]]*\]\s*\}",
                   lambda key: f"key <FK{key.group(1)}> {{ [ F{key.group(1)} ] }}", dump)
    subprocess.run(["xkbcomp", "-w", "0", "-", desk.display], input=named, env=desk.env, capture_output=True,
                   text=True, check=True, timeout=30)


def ambiguities(desk):
    """What the program said about key presses it found ambiguous."""
    with open(desk.log_path, encoding="utf-8", errors="replace") as log:
        return [line.strip() for line in log if AMBIGUOUS in line]


# --- what the steps read ---------------------------------------------------------------------------


def clipboard(desk):
    """What the clipboard holds, read as another program would."""
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desk.env, capture_output=True,
                            timeout=30)
    return result.stdout.decode(errors="replace") if result.returncode == 0 else ""


def set_clipboard(desk, text):
    """Puts text on the clipboard, as a copy in another program would."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=desk.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desk.wait_for(lambda: clipboard(desk) == text, f"{text!r} on the clipboard")


def editor(day):
    """The SQL editor of the tab shown; found afresh, so a step keeps the one it works in."""
    return day.wait_shown(day.window, "text", "SQL editor", "the SQL editor")


def wait_text(keys, shown, text, what=None):
    keys.wait(lambda: text_of(shown) == text, what or f"the editor holding {text!r}")


def staged_count(day):
    """The table tab's count of staged changes; 0 while it shows none."""
    label = table_steps.staged_label(day)
    return int(STAGED.fullmatch(label.name).group(1)) if label is not None else 0


def is_tab(node):
    """A tab of the strip is named by its title (its label may be cut short) and holds a close
    button, which shows on the active tab."""
    return node.getRoleName() == "filler" and bool(node.name) and any(
        child.getRoleName() == "push button" and CLOSE_TAB.fullmatch(child.name or "")
        for child in children(node))


def tabs(day):
    """The tab strip's tabs, left to right, as (title, tab). The strip is looked for once."""
    strip = day.state.get("tab_strip")
    if strip is None:
        first = day.desk.wait_for(lambda: find(day.window(), "filler", predicate=is_tab),
                                  "a tab of the strip")
        strip = day.state["tab_strip"] = first.parent
    found = [node for node in children(strip) if is_tab(node)]
    return sorted(((tab.name, tab) for tab in found), key=lambda entry: centre(entry[1])[0])


def active_tab(day):
    """The title of the active tab: the one tab whose close button shows while the pointer is away."""
    shown = [title for title, tab in tabs(day)
             if any(child.getRoleName() == "push button" and CLOSE_TAB.fullmatch(child.name or "")
                    and child.getState().contains(pyatspi.STATE_SHOWING) for child in children(tab))]
    return shown[0] if len(shown) == 1 else None


def park_pointer(desk):
    """Moves the pointer off the window: a tab under it would show its close button too."""
    desk.xdotool("mousemove", "1435", "895")


def focused(day, role, name=None):
    """The control with the keyboard has the role (and the name, when given)."""
    node = day.desk.focused
    try:
        return node is not None and node.getRoleName() == role and (name is None or node.name == name) \
            and node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:  # gone since
        return False


# --- the steps ----------------------------------------------------------------------------------------


def connect(day, keys):
    """The day's one connection, made from its URL and connected."""
    connection_steps.new_connection(day)
    connection_steps.connect(day)


def refresh_objects(day, keys):
    """Ctrl+R reloads the catalog: a table made meanwhile by someone else appears."""
    desk, server = day.desk, day.server
    desk.click(day.wait_object_row(table_steps.SCHEMA))
    day.wait_object_row(table_steps.TABLE)
    server.psql(f"CREATE TABLE {table_steps.SCHEMA}.made_meanwhile (id integer PRIMARY KEY)")
    keys.press("RefreshObjects")
    day.wait_object_row("made_meanwhile")


def table_keys(day, keys):
    """In the table tab's grid, a row selected: each copy key copies it, Duplicate and Paste Rows
    stage inserts, Preview shows their SQL and Discard drops them."""
    desk = day.desk
    desk.click(day.wait_object_row(table_steps.TABLE))
    keys.wait(lambda: table_steps.row_count(table_steps.grid(day)) > 0, "the table's rows")
    customer = table_steps.column_texts(table_steps.grid(day), table_steps.EDITED_COLUMN, 1)[0]
    desk.click(table_steps.cell(table_steps.grid(day), 0, table_steps.EDITED_COLUMN))
    keys.wait(lambda: table_steps.grid_has_focus(day), "the grid having the keyboard")
    for key in keys.of("Copy"):
        set_clipboard(desk, "")
        keys.press("Copy", key)
        keys.wait(lambda: customer in clipboard(desk), f"the selected row on the clipboard after {key}")

    keys.press("DuplicateRows")
    keys.wait(lambda: staged_count(day) == 1, "one staged insert after Duplicate Rows")
    # Rows copied elsewhere, as tab-separated text in the table's columns.
    set_clipboard(desk, "9001\tpasted\tred\t3")
    keys.press("PasteRows")
    keys.wait(lambda: staged_count(day) == 2, "a second staged insert after Paste Rows")
    keys.press("PreviewStagedSQL")
    sheet = lambda: desk.dialog("Preview SQL")
    keys.wait(sheet, "the \"Preview SQL\" sheet")
    desk.click(day.button(sheet, "Done"))
    keys.wait(lambda: sheet() is None, "the sheet to close")
    keys.wait(lambda: table_steps.grid_has_focus(day), "the grid having the keyboard again")
    keys.press("DiscardStagedEdits")
    keys.wait(lambda: staged_count(day) == 0, "nothing staged after Discard Staged Edits")


def field_keys(day, keys):
    """A row of the table selected: Duplicate Rows' key pressed in a text field is the field's
    (X11's Delete): it deletes the next character there and stages no copy of the row, in the grid's
    cell editor, the object browser's search and the filter bar's raw WHERE field."""
    desk = day.desk
    duplicate = keys.of("DuplicateRows")[0]

    def deletes_next(field, text, what):
        desk.key("Home")
        keys.press("DuplicateRows")
        keys.wait(lambda: text_of(field) == text[1:] or staged_count(day) != 0,
                  f"{what} holding {text[1:]!r} after {duplicate}")
        if staged_count(day) != 0:
            raise StepFailed(f"{duplicate} in {what} staged \"{table_steps.staged_label(day).name}\"")

    cell = table_steps.cell(table_steps.grid(day), 0, table_steps.EDITED_COLUMN)
    original = text_of(cell)
    desk.double_click(cell)
    editor = keys.wait(lambda: table_steps.cell_editor(day), "the cell's editor")
    keys.wait(lambda: text_of(editor) == original, f"the cell's editor holding {original!r}")
    deletes_next(editor, original, "the cell's editor")
    desk.key("Escape")
    keys.wait(lambda: table_steps.grid_has_focus(day), "the editor closed, its edit dropped")

    search = day.wait_shown(day.window, "text", "Search objects", "the object browser's search field")
    desk.click(search)
    desk.type(table_steps.TABLE)
    keys.wait(lambda: text_of(search) == table_steps.TABLE, f"the search holding {table_steps.TABLE!r}")
    deletes_next(search, table_steps.TABLE, "the object search")
    desk.key("ctrl+a", "BackSpace")
    keys.wait(lambda: text_of(search) == "", "the object search emptied")

    toggle = day.button(day.window, "Filter rows")
    desk.click(toggle)
    raw_where = lambda: find(day.window(), "text", predicate=lambda node: node.description == RAW_WHERE)
    field = keys.wait(raw_where, "the filter bar's raw WHERE field")
    desk.click(field)
    desk.type("id > 0")
    keys.wait(lambda: text_of(field) == "id > 0", "the raw WHERE field holding 'id > 0'")
    deletes_next(field, "id > 0", "the raw WHERE field")
    desk.key("ctrl+a", "BackSpace")
    keys.wait(lambda: text_of(field) == "", "the raw WHERE field emptied")
    desk.click(toggle)
    keys.wait(lambda: raw_where() is None, "the filter bar to close")


def editing_keys(day, keys):
    """A new SQL tab, and the Edit menu's keys in its editor: select, cut and paste back, delete,
    undo and redo."""
    desk = day.desk
    keys.press("NewSQLTab")
    shown = keys.wait(lambda: find(day.window(), "text", "SQL editor",
                                   predicate=lambda node: text_of(node) == ""),
                      "an empty editor in a new SQL tab")
    text = "select 1"
    desk.type(text)
    wait_text(keys, shown, text)
    keys.press("SelectAll")
    keys.wait(lambda: sql_steps.selection(shown) == (0, len(text)), "the whole text selected")

    cuts, pastes = keys.of("Cut"), keys.of("Paste")
    for index in range(max(len(cuts), len(pastes))):
        keys.press("SelectAll")
        if index < len(cuts):
            set_clipboard(desk, "-")
            keys.press("Cut", cuts[index])
            wait_text(keys, shown, "", f"the text cut by {cuts[index]}")
            keys.wait(lambda: clipboard(desk) == text, f"the cut text on the clipboard after {cuts[index]}")
        else:
            keys.press("Delete")
            wait_text(keys, shown, "", "the text deleted")
        paste = pastes[index % len(pastes)]
        keys.press("Paste", paste)
        wait_text(keys, shown, text, f"the text pasted back by {paste}")

    for key in keys.of("Delete"):
        keys.press("SelectAll")
        keys.press("Delete", key)
        wait_text(keys, shown, "", f"the text deleted by {key}")
        keys.press("Undo")
        wait_text(keys, shown, text, "the text back after Undo")

    undos, redos = keys.of("Undo"), keys.of("Redo")
    keys.press("SelectAll")
    keys.press("Delete")
    wait_text(keys, shown, "")
    for index in range(max(len(undos), len(redos))):
        keys.press("Undo", undos[index % len(undos)])
        wait_text(keys, shown, text, f"the text back after {undos[index % len(undos)]}")
        keys.press("Redo", redos[index % len(redos)])
        wait_text(keys, shown, "", f"the text deleted again after {redos[index % len(redos)]}")
    keys.press("Undo")
    wait_text(keys, shown, text)


def query_keys(day, keys):
    """In the SQL tab: comment, beautify, run the statement and all, cancel, commit and roll back."""
    shown = editor(day)
    text = "select n from generate_series(1, 2) as n"
    sql_steps.put_text(day, shown, text)
    keys.press("ToggleLineComment")
    wait_text(keys, shown, "-- " + text, "the line commented out")
    keys.press("ToggleLineComment")
    wait_text(keys, shown, text, "the comment taken away")
    keys.press("BeautifySQL")
    keys.wait(lambda: "\n" in text_of(shown) and text_of(shown).startswith("SELECT"), "the statement beautified")

    for rows, key in enumerate(keys.of("RunStatement"), start=2):
        sql_steps.put_text(day, shown, f"SELECT n FROM generate_series(1, {rows}) AS n")
        keys.press("RunStatement", key)
        keys.wait(lambda: sql_steps.fetched_count(day) == (rows, False), f"{rows} rows fetched after {key}")

    # The Run All button's help names the command's key.
    day.wait_shown(day.window, "push button", f"Run all ({keys.of('RunAll')[0]})", "the Run all button")
    # One statement more each time: as many results as statements shows that all of them ran.
    for statements, key in enumerate(keys.of("RunAll"), start=2):
        sql_steps.put_text(day, shown, ";\n".join(f"SELECT {n}" for n in range(1, statements + 1)))
        keys.press("RunAll", key)
        keys.wait(lambda: len(result_entries(day)) == statements, f"{statements} results after {key}")

    sql_steps.put_text(day, shown, "SELECT pg_sleep(60)")
    keys.press("RunStatement")
    cancel = day.button(day.window, f"Cancel ({keys.of('CancelQuery')[0]})")
    keys.press("CancelQuery")
    keys.wait(lambda: not cancel.getState().contains(pyatspi.STATE_SHOWING), "the run cancelled")
    if int(day.server.scalar("SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(60)' "
                             "AND state = 'active'", database="postgres")) != 0:
        raise StepFailed("the statement still runs on the server after Cancel Query")
    # Pressed again with nothing to cancel, as people press it twice, it leaves the text alone:
    # the comment toggled after it, in the order of the presses, finds the text as it was.
    keys.press("CancelQuery")
    keys.press("CancelQuery")
    keys.press("ToggleLineComment")
    wait_text(keys, shown, "-- SELECT pg_sleep(60)", "the text commented out, with nothing typed by Cancel Query")
    keys.press("ToggleLineComment")
    wait_text(keys, shown, "SELECT pg_sleep(60)")

    for command in ("CommitTransaction", "RollbackTransaction"):
        sql_steps.put_text(day, shown, "BEGIN")
        keys.press("RunStatement")
        day.wait_shown(day.window, "label", "Transaction", "the open transaction")
        keys.press(command)
        keys.wait(lambda: find(day.window(), "label", "Transaction") is None,
                  f"the transaction ended by {command}")


def lost_transaction(day, keys):
    """A transaction the server ends is not run past unasked: the tab says it was lost, and the next
    statement is refused once with the reason instead of being committed on its own."""
    desk, server = day.desk, day.server
    shown = editor(day)
    table = f"{table_steps.SCHEMA}.{table_steps.TABLE}"
    quantity = lambda: server.scalar(f"SELECT quantity FROM {table} WHERE id = 8")
    before = quantity()

    sql_steps.put_text(day, shown, "BEGIN")
    keys.press("RunStatement")
    day.wait_shown(day.window, "label", "Transaction", "the open transaction")
    server.psql(f"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '{server.role}' "
                "AND state = 'idle in transaction'", database="postgres")
    day.wait_shown(day.window, "label", "Transaction lost", "the tab saying its transaction was lost")
    sql_steps.put_text(day, shown, f"UPDATE {table} SET quantity = 8008 WHERE id = 8")
    keys.press("RunStatement")
    day.wait_shown(day.window, "list item", lambda name: "not run: this tab's transaction" in name,
                   "the run refused with the reason", into_rows=True)
    if quantity() != before:
        raise StepFailed("the statement ran outside the lost transaction unasked")
    keys.press("RunStatement")
    keys.wait(lambda: quantity() == "8008", "the statement run when run again")


def x_windows(desk, title):
    """The X ids of the program's shown windows whose title matches the regular expression."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(desk.process.pid), "--name",
                            title],
                           env=desk.env, capture_output=True, text=True, timeout=30)
    return [int(line) for line in found.stdout.split()]


def modal_over(desk, window):
    """The window a modal window is shown over (its WM_TRANSIENT_FOR), or None when it is not
    modal (no _NET_WM_STATE_MODAL) or over none."""
    shown = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR", "_NET_WM_STATE"], env=desk.env,
                           capture_output=True, text=True, timeout=30).stdout
    over = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", shown)
    return int(over.group(1), 16) if over and "_NET_WM_STATE_MODAL" in shown else None


def production_question(desk):
    return desk.window(lambda w: find(w, "push button", "Run") is not None
                       and find(w, "label", "Run against a production database?") is not None)


def refusal(day, start):
    """The message line of a refused run, found by how it starts; None while there is none."""
    return find(day.window(), "list item", lambda name: start in name, into_rows=True)


def asked_over(day, keys, what, over=None):
    """The production question's window, once it shows; modal over the window `over` when given."""
    desk = day.desk
    keys.wait(lambda: production_question(desk), f"the production question before {what}")
    shown = x_windows(desk, "^Run against a production database")
    if over is not None and [modal_over(desk, window) for window in shown] != [over]:
        raise StepFailed(f"the question before {what} is not modal over the window where Run was pressed "
                         f"({over:#x}) alone: {[(hex(w), modal_over(desk, w)) for w in shown]}")
    return shown[0]


def run_confirmed_over(day, keys, what, over=None):
    """Answers Run, by its key, in the production question."""
    desk = day.desk
    desk.xdotool("windowfocus", "--sync", str(asked_over(day, keys, what, over)))
    desk.key("Return")
    keys.wait(lambda: production_question(desk) is None, "the question to close")


def lost_while_asked(day, keys):
    """On a connection tagged Production, with the SQL tab in a second window (New Window): the
    question of a run chosen inside a transaction shows over the window where Run was pressed. While
    it shows, the server ends the transaction and the other window runs a statement twice (refused
    once for the loss, then run outside a transaction): going ahead refuses the run with the reason
    and the rows stay as they were; running again runs it. The second window stays for the last
    step, which quits from the first."""
    desk, server = day.desk, day.server
    restore_steps.tag_production(day)
    shown = editor(day)
    table = f"{table_steps.SCHEMA}.{table_steps.TABLE}"
    quantity = lambda row: server.scalar(f"SELECT quantity FROM {table} WHERE id = {row}")
    before = {row: quantity(row) for row in (5, 6)}
    question = lambda: production_question(desk)
    refused = lambda: refusal(day, "not run: this tab's transaction")
    asked = lambda what, over=None: asked_over(day, keys, what, over)
    run_confirmed = lambda what, over=None: run_confirmed_over(day, keys, what, over)

    sql_steps.put_text(day, shown, f"BEGIN;\nUPDATE {table} SET quantity = 5550 WHERE id = 5")
    keys.press("RunAll")
    run_confirmed("the first UPDATE")
    in_transaction = lambda: server.scalar(
        f"SELECT count(*) FROM pg_stat_activity WHERE usename = '{server.role}' AND state = 'idle in transaction' "
        "AND query LIKE '%5550%'", database="postgres") == "1"
    keys.wait(in_transaction, "the first UPDATE run inside the transaction")

    first = x_windows(desk, "^pelidor")
    keys.press("NewWindow")
    second = keys.wait(lambda: [window for window in x_windows(desk, "^pelidor") if window not in first],
                       "a second main window")[0]
    first = first[0]
    day.state["first_window"] = first
    day.state["second_window"] = second

    # The caret of the first window ends in the UPDATE; the second window's goes to SELECT 42.
    desk.xdotool("windowfocus", "--sync", str(first))
    text = f"SELECT 42;\nUPDATE {table} SET quantity = 6660 WHERE id = 6"
    desk.paste(text)
    wait_text(keys, shown, text)
    keys.press("RunStatement")
    asked("the second UPDATE", over=first)
    server.psql(f"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '{server.role}' "
                "AND state = 'idle in transaction'", database="postgres")
    day.wait_shown(day.window, "label", "Transaction lost", "the tab saying its transaction was lost")

    desk.xdotool("windowfocus", "--sync", str(second))
    desk.key("ctrl+Home")
    keys.press("RunStatement")
    keys.wait(refused, "SELECT 42 in the second window refused once with the reason")
    keys.press("RunStatement")
    keys.wait(lambda: refused() is None and sql_steps.fetched_count(day) == (1, False),
              "SELECT 42 run outside a transaction when run again")

    run_confirmed("the second UPDATE", over=first)
    keys.wait(lambda: refused() or quantity(6) != before[6], "the UPDATE refused with the reason")
    after = {row: quantity(row) for row in (5, 6)}
    if after != before:
        raise StepFailed(f"the quantities are {after} after Run, not {before}: the UPDATE went past the lost "
                         "transaction")
    desk.screenshot("refused-after-the-question")

    desk.xdotool("windowfocus", "--sync", str(first))
    keys.press("RunStatement")
    run_confirmed("the second UPDATE run again", over=first)
    keys.wait(lambda: quantity(6) == "6660", "the second UPDATE run when run again")


def state_kept_while_asked(day, keys):
    """Two windows over the Production tab: a run keeps the transaction state it was chosen in.
    An UPDATE chosen with no transaction open, while the question shows the second window begins
    one: Run refuses it with how, and the row stays as it was after the second window's ROLLBACK.
    An UPDATE chosen inside a transaction, while the question shows the second window rolls back
    to a savepoint: the transaction is still open, so Run runs the UPDATE in it, and COMMIT then
    writes both UPDATEs of the block."""
    desk, server = day.desk, day.server
    first, second = day.state["first_window"], day.state["second_window"]
    table = f"{table_steps.SCHEMA}.{table_steps.TABLE}"
    quantity = lambda row: server.scalar(f"SELECT quantity FROM {table} WHERE id = {row}")
    shown = editor(day)
    transaction_shown = lambda: find(day.window(), "label", "Transaction") is not None
    sent_and_idle_in_transaction = lambda marker: server.scalar(
        f"SELECT count(*) FROM pg_stat_activity WHERE usename = '{server.role}' AND state = 'idle in transaction' "
        f"AND query LIKE '%{marker}%'", database="postgres") == "1"

    def run_in(window, text, key="RunStatement"):
        desk.xdotool("windowfocus", "--sync", str(window))
        desk.paste(text)
        wait_text(keys, shown, text)
        keys.press(key)

    before = quantity(5)
    run_in(first, f"UPDATE {table} SET quantity = 1515 WHERE id = 5")
    asked_over(day, keys, "the UPDATE chosen with no transaction open", over=first)
    run_in(second, "BEGIN")
    keys.wait(transaction_shown, "the transaction begun in the second window")
    run_confirmed_over(day, keys, "the UPDATE chosen with no transaction open", over=first)
    keys.wait(lambda: refusal(day, "not run: a transaction was begun in this tab meanwhile"),
              "the UPDATE refused: a transaction was begun meanwhile")
    run_in(second, "ROLLBACK")
    keys.wait(lambda: not transaction_shown(), "the transaction rolled back in the second window")
    if quantity(5) != before:
        raise StepFailed(f"row 5 holds {quantity(5)}, not {before}: the UPDATE chosen outside a transaction ran")

    run_in(first, f"BEGIN;\nUPDATE {table} SET quantity = 1616 WHERE id = 5;\nSAVEPOINT a", key="RunAll")
    run_confirmed_over(day, keys, "the UPDATE after BEGIN", over=first)
    keys.wait(lambda: sent_and_idle_in_transaction("SAVEPOINT a"), "the savepoint made in the transaction")
    run_in(first, f"UPDATE {table} SET quantity = 1717 WHERE id = 6")
    asked_over(day, keys, "the UPDATE after the savepoint", over=first)
    run_in(second, "ROLLBACK WORK TO SAVEPOINT a")
    keys.wait(lambda: sent_and_idle_in_transaction("ROLLBACK WORK TO"), "the savepoint rolled back")
    run_confirmed_over(day, keys, "the UPDATE after the savepoint", over=first)
    keys.wait(lambda: sent_and_idle_in_transaction("1717") or refusal(day, "not run:"),
              "the UPDATE run in the open transaction")
    if refusal(day, "not run:") is not None or not transaction_shown():
        raise StepFailed("the UPDATE was refused, or the toolbar lost the transaction the savepoint's rollback left "
                         "open")
    desk.screenshot("run-in-the-transaction-after-a-savepoint-rollback")
    desk.xdotool("windowfocus", "--sync", str(first))
    keys.press("CommitTransaction")
    keys.wait(lambda: (quantity(5), quantity(6)) == ("1616", "1717"), "both UPDATEs of the block committed")


def result_entries(day):
    """The names of the results panel's entries, one per result of the last run."""
    return [node.name for node in find_all(day.window(), "check box",
                                           lambda name: RESULT_ENTRY.fullmatch(name or "") is not None)]


def file_keys(day, keys):
    """Open an SQL file, save it, save it under another name, close its tab and reopen it."""
    desk = day.desk
    path = os.path.join(day.work_dir, "keys.sql")
    with open(path, "w", encoding="utf-8") as file:
        file.write("SELECT 'from a file'")
    keys.press("OpenSQLFile")
    day.choose_file(path)
    day.tab(lambda title: title == "keys.sql", "the file's tab")
    shown = editor(day)
    wait_text(keys, shown, "SELECT 'from a file'")

    saved = "SELECT 'saved'"
    sql_steps.put_text(day, shown, saved)
    keys.press("Save")
    keys.wait(lambda: open(path, encoding="utf-8").read() == saved, "the file saved by Save")

    copy = os.path.join(day.work_dir, "keys copy.sql")
    keys.press("SaveAs")
    day.choose_file(copy)
    keys.wait(lambda: os.path.exists(copy) and open(copy, encoding="utf-8").read() == saved,
              "the file written by Save As")
    day.tab(lambda title: title == "keys copy.sql", "the tab named by the new file")

    park_pointer(desk)
    keys.press("CloseTab")
    keys.wait(lambda: "keys copy.sql" not in [title for title, _ in tabs(day)], "the tab closed")
    keys.press("ReopenClosedTab")
    day.tab(lambda title: title == "keys copy.sql", "the closed tab reopened")


def window_keys(day, keys):
    """The preferences, the database picker and the quick-open panel."""
    desk = day.desk
    keys.press("Preferences")
    preferences = lambda: desk.window(lambda window: window.name == "Preferences"
                                      and window.getState().contains(pyatspi.STATE_SHOWING))
    keys.wait(preferences, "the Preferences window")
    desk.click(day.button(preferences, "Close"))
    keys.wait(lambda: preferences() is None, "the Preferences window to close")
    desk.focus_main_window()

    keys.press("FocusDatabasePicker")
    keys.wait(lambda: focused(day, "push button", "Switch database"),
              "the database picker having the keyboard")
    keys.press("OpenAnything")
    field = lambda: find(day.window(), "text", QUICK_OPEN_FIELD,
                         predicate=lambda node: node.getState().contains(pyatspi.STATE_FOCUSED))
    keys.wait(field, "the quick-open panel's field having the keyboard")
    desk.key("Escape")
    keys.wait(lambda: field() is None, "the quick-open panel to close")


def panel_keys(day, keys):
    """The quick-open panel over an SQL tab holding an UPDATE: the keys that would run the
    statement, comment it out or close the tab act on nothing behind the panel (the text, the row,
    the tab and the panel stay, nothing is typed into the panel's field), and Escape closes it."""
    desk, server = day.desk, day.server
    park_pointer(desk)
    count = len(tabs(day))
    keys.press("NewSQLTab")
    keys.wait(lambda: len(tabs(day)) == count + 1, "a new SQL tab")
    title = keys.wait(lambda: active_tab(day), "the new tab active")
    shown = editor(day)
    table = f"{table_steps.SCHEMA}.{table_steps.TABLE}"
    quantity = lambda: server.scalar(f"SELECT quantity FROM {table} WHERE id = 4")
    before = quantity()
    update = f"UPDATE {table} SET quantity = quantity + 1 WHERE id = 4;"
    sql_steps.put_text(day, shown, update)

    keys.press("OpenAnything")
    field = keys.wait(lambda: find(day.window(), "text", QUICK_OPEN_FIELD,
                                   predicate=lambda node: node.getState().contains(pyatspi.STATE_FOCUSED)),
                      "the quick-open panel's field having the keyboard")
    desk.type("ord")
    keys.wait(lambda: text_of(field) == "ord", "the panel's field holding 'ord'")
    for command in ("RunStatement", "ToggleLineComment", "CloseTab"):
        keys.press(command)
    # A letter typed after the keys reaches the field once they have been handled.
    desk.type("e")
    # (A closed tab's editor is gone: the tabs are counted first.)
    changed_behind = lambda: len(tabs(day)) != count + 1 or text_of(shown) != update
    keys.wait(lambda: changed_behind() or text_of(field) == "orde", "the panel's field holding 'orde'")
    if len(tabs(day)) != count + 1 or active_tab(day) != title:
        raise StepFailed(f"the keys pressed in the panel changed the tabs to {[name for name, _ in tabs(day)]}")
    if text_of(shown) != update:
        raise StepFailed(f"the keys pressed in the panel changed the text behind it to {text_of(shown)!r}")
    if not field.getState().contains(pyatspi.STATE_FOCUSED):
        raise StepFailed("the panel lost the keyboard to the keys pressed in it")
    desk.screenshot("keys-on-the-panel")
    desk.key("Escape")
    keys.wait(lambda: find(day.window(), "text", QUICK_OPEN_FIELD) is None, "the panel closed by Escape")

    # A run the panel let through has ended before another run of the tab's session starts.
    sql_steps.put_text(day, shown, "SELECT 'after the panel'")
    keys.press("RunStatement")
    keys.wait(lambda: sql_steps.fetched_count(day) == (1, False), "the statement run after the panel")
    if quantity() != before:
        raise StepFailed(f"row 4 holds quantity {quantity()}, not {before}: the UPDATE behind the panel ran")


def tab_keys(day, keys):
    """Nine tabs: Ctrl+1 to Ctrl+9 bring each forward, Next Tab wraps to the first and Previous Tab
    back to the last."""
    desk = day.desk
    park_pointer(desk)
    while len(tabs(day)) < 9:
        count = len(tabs(day))
        keys.press("NewSQLTab")
        keys.wait(lambda: len(tabs(day)) == count + 1, "one more tab")
    titles = [title for title, _ in tabs(day)]
    for number in range(1, 10):
        keys.press(f"Tab{number}")
        keys.wait(lambda: active_tab(day) == titles[number - 1],
                  f"\"{titles[number - 1]}\", tab {number}, active")
    keys.press("NextTab")
    keys.wait(lambda: active_tab(day) == titles[0], "Next Tab from the last tab wrapping to the first")
    keys.press("PreviousTab")
    keys.wait(lambda: active_tab(day) == titles[-1], "Previous Tab from the first tab wrapping to the last")
    keys.press("PreviousTab")
    keys.wait(lambda: active_tab(day) == titles[-2], "Previous Tab")
    keys.press("NextTab")
    keys.wait(lambda: active_tab(day) == titles[-1], "Next Tab")
    # The switches reach the session file: it names the last tab active.
    keys.wait(lambda: session_ends_on_last_of(day, len(titles)),
              "the session written with the last tab active")


def session_ends_on_last_of(day, count):
    """The session file holds one connection's tabs, `count` of them, the last one active."""
    try:
        with open(os.path.join(day.desk.data_dir, "session.json"), encoding="utf-8") as file:
            connections = list(json.load(file)["connections"].values())
    except (OSError, ValueError, KeyError):
        return False
    return len(connections) == 1 and len(connections[0]["tabs"]) == count \
        and connections[0].get("activeTabID") == connections[0]["tabs"][-1].get("id")


def main_windows(desk):
    """The program's main windows on the accessibility bus."""
    return [window for window in desk.windows()
            if window.getRoleName() == "frame" and window.name.startswith("pelidor")]


def quit_with_two_windows(day, keys):
    """Quit ends the program with its two windows open (the second opened by New Window in
    "lost-while-asked"). It is pressed in the first: pressed in the second without a window
    manager, it leaves Qt's accessibility bridge a key event that Qt never frees (a leak of Qt's
    that scripts/sanitizers/lsan-accessibility.supp leaves alone)."""
    desk = day.desk
    keys.wait(lambda: len(main_windows(desk)) == 2, "the two main windows")
    desk.xdotool("windowfocus", "--sync", str(day.state["first_window"]))
    keys.press("Quit")
    if not desk.program_exited(60):
        raise StepFailed("the program did not quit")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program quit with exit code {desk.process.returncode}")


STEPS = [
    ("connect", connect),
    ("refresh-objects", refresh_objects),
    ("table-keys", table_keys),
    ("field-keys", field_keys),
    ("editing-keys", editing_keys),
    ("query-keys", query_keys),
    ("lost-transaction", lost_transaction),
    ("file-keys", file_keys),
    ("window-keys", window_keys),
    ("panel-keys", panel_keys),
    ("tab-keys", tab_keys),
    # Opens the second window the last step quits with.
    ("lost-while-asked", lost_while_asked),
    ("state-kept-while-asked", state_kept_while_asked),
    ("quit-with-two-windows", quit_with_two_windows),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    parser.add_argument("--window-manager")
    args = parser.parse_args()

    def list_command_keys(desktop):
        # The program lists its command keys; the lines are read as "<category>: <message>".
        desktop.env["QT_LOGGING_RULES"] = "pelidor.commands.debug=true"
        desktop.env["QT_MESSAGE_PATTERN"] = "%{if-category}%{category}: %{endif}%{message}"

    def every_key(day):
        started = time.monotonic()
        map_function_keys(day.desk)
        connection_steps.first_start(day)
        keys = Keys(day.desk)

        def checked(step):
            def run(day):
                step(day, keys)
                found = ambiguities(day.desk)
                if found:
                    raise StepFailed(f"the program called a key press ambiguous: {found}")
            return run

        runner.run_steps(day, [(name, checked(step)) for name, step in STEPS])
        missed = keys.unpressed()
        if missed:
            raise StepFailed(f"keys of the command table never pressed: {', '.join(missed)}")
        print(f"{len(keys.pressed)} keys of {len(keys.table)} commands pressed in "
              f"{time.monotonic() - started:.1f} s")

    return runner.run(args.program, args.screenshots, every_key, window_manager=args.window_manager,
                      prepare=list_command_keys)


if __name__ == "__main__":
    sys.exit(main())
