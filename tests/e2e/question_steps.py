"""A question is answered only by its answer. On a connection tagged Production, each question and
sheet the program shows is met with Return held with Ctrl, Ctrl+Shift, Shift or Alt (the run
question also with AltGr), and with the command key that opened it (Ctrl+S, Ctrl+W, Ctrl+Q): none
of them answers it, presses its default button or reaches the window behind it, and the server and
the tab stay as they were.
Then plain Return, keypad Enter or Escape answers it, as its buttons say. A fresh Back Up or
Restore sheet goes on from its form with Return.

The questions × the keys, as one table in one start of the program: STEPS, (name, step(day))."""

import os
import re

import pyatspi

import connection_steps
import restore_steps
import sql_steps
import table_steps
from desktop import StepFailed, find, has_focus, text_of

TABLE = f"{table_steps.SCHEMA}.answers"
DOOMED = "answers_doomed"
RESTORED = f"{table_steps.SCHEMA}.answers_restored"
RUN = f"UPDATE {TABLE} SET v = v + 1 WHERE id = 1;"
# Return held with a modifier: Qt's own buttons and line edits take each of them for Return.
MODIFIED_RETURNS = ["ctrl+Return", "ctrl+shift+Return", "shift+Return", "alt+Return"]
# AltGr (the key that is Right Alt on a US keyboard), which X11 reports as its group switch.
ALTGR_RETURN = "ISO_Level3_Shift+Return"

RUN_QUESTION = "Run against a production database?"
PERSIST_QUESTION = "Persist to a production database?"
RELOAD_QUESTION = "You have 1 staged change(s)"
CLOSE_QUESTION = "Discard 1 staged change(s)?"
DISCONNECT_QUESTION = "Discard unsaved work in 1 tab(s)?"
QUIT_QUESTION = "Discard unsaved work in 2 tab(s)?"
RESTORE_QUESTION = "Restore into a production database?"


# --- the question on show, and the keyboard in it ---------------------------------------------------


def asked(day, title):
    """The question or sheet of that title, once it shows, as a probe."""
    question = lambda: day.desk.dialog(title)
    day.desk.wait_for(question, f"\"{title}\"")
    return question


def give_keyboard(day, title):
    """Gives the window of that title the keyboard, as a window manager does with a window that
    opens (a day without one has nobody else to do it)."""
    desk = day.desk
    desk.xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", str(desk.process.pid), "--name",
                 f"^{re.escape(title)}$", "windowfocus", "--sync")


def keyboard_in(question):
    """Where the keyboard is in the question, as (role, name) of its control; None while the
    question is gone, ("", "") while no control of it has the keyboard."""
    window = question()
    if window is None:
        return None
    focused = find(window, predicate=has_focus)
    return (focused.getRoleName(), focused.name) if focused is not None else ("", "")


def hold(day, title, keys):
    """Presses each key where the keyboard is in the question or sheet of that title: none of them
    answers it. After each key Tab moves the keyboard on within the question and Shift+Tab back:
    the question, still open and taking the keys in order, handled the key before them."""
    desk = day.desk
    question = asked(day, title)
    give_keyboard(day, title)
    desk.wait_for(lambda: question().getState().contains(pyatspi.STATE_ACTIVE), f"\"{title}\" active")
    home = keyboard_in(question)
    if home is None or not home[1]:
        # A page just replaced left the keyboard on no control of its own: Tab puts it on one.
        desk.key("Tab")
        home = desk.wait_for(lambda: (lambda at: at if at and at[1] else None)(keyboard_in(question)),
                             f"the keyboard on a control of \"{title}\"")

    # A key that answered the question leaves no keyboard in it for Tab to move.
    for key in keys:
        desk.key(key, "Tab")
        desk.wait_for(lambda: keyboard_in(question) not in (None, ("", ""), home),
                      f"Tab moving on from \"{home[1]}\" in \"{title}\", still open after {key}")
        desk.key("shift+Tab")
        desk.wait_for(lambda: keyboard_in(question) == home,
                      f"Shift+Tab back on \"{home[1]}\" in \"{title}\", still open after {key}")


def answer(day, title, key):
    """Answers the question or sheet of that title by a key."""
    desk = day.desk
    question = asked(day, title)
    give_keyboard(day, title)
    desk.key(key)
    desk.wait_for(lambda: question() is None, f"\"{title}\" answered by {key}")
    desk.focus_main_window()


# --- what the server and the tabs hold --------------------------------------------------------------


def stored_v(day):
    return day.server.scalar(f"SELECT v FROM {TABLE} WHERE id = 1")


def expect_stored(day, value, when):
    stored = stored_v(day)
    if stored != value:
        raise StepFailed(f"{when}, the server holds v = {stored}, not {value}")


def staged(day):
    label = table_steps.staged_label(day)
    return int(label.name.split()[0]) if label is not None else 0


def expect_staged(day, count, when):
    if staged(day) != count:
        raise StepFailed(f"{when}, the table's tab stages {staged(day)} change(s), not {count}")


def table_tab_shown(day):
    return find(day.window(), "label", TABLE) is not None


def editor(day):
    return day.wait_shown(day.window, "text", "SQL editor", "the SQL editor")


def stage(day, value):
    """Types a value into the table's one row and stages it with Return."""
    desk = day.desk
    desk.focused = None
    desk.double_click(desk.wait_for(lambda: table_steps.cell(table_steps.grid(day), 0, "v"), "the row's v"))
    field = desk.wait_for(lambda: table_steps.cell_editor(day), "the editor of the row's v")
    desk.key("ctrl+a")
    desk.type(value)
    desk.wait_for(lambda: text_of(field) == value, f"{value!r} typed")
    desk.key("Return")
    desk.wait_for(lambda: staged(day) == 1, "\"1 staged\"")


def open_table(day):
    desk = day.desk
    desk.click(day.wait_object_row("answers"))
    desk.wait_for(lambda: table_tab_shown(day), "the table's tab")
    desk.wait_for(lambda: table_steps.column_texts(table_steps.grid(day), "id") == ["1"], "the table's row")


# --- the steps ------------------------------------------------------------------------------------


def open_connection(day):
    """The day's tables, and a connection to them tagged Production."""
    server = day.server
    server.psql(f"SET ROLE {server.role}; "
                f"CREATE TABLE {TABLE} (id integer PRIMARY KEY, v integer NOT NULL); "
                f"INSERT INTO {TABLE} VALUES (1, 0); "
                f"CREATE TABLE {table_steps.SCHEMA}.{DOOMED} (id integer)")
    connection_steps.first_start(day)
    connection_steps.new_connection(day)
    restore_steps.tag_production(day)
    connection_steps.connect(day)


def production_run(day):
    """The run key pressed again over the question of the run it asked for runs nothing, nor does
    Return with AltGr, nor the run key held down with Ctrl let go first (the key repeats as plain
    Return over the question); Escape runs nothing either, Return and keypad Enter run the
    statement once each."""
    desk = day.desk
    desk.key("ctrl+t")
    shown = desk.wait_for(lambda: find(day.window(), "text", "SQL editor", predicate=lambda n: text_of(n) == ""),
                          "a new SQL tab")
    sql_steps.put_text(day, shown, RUN)
    desk.key("ctrl+Return")
    hold(day, RUN_QUESTION, MODIFIED_RETURNS + [ALTGR_RETURN])
    answer(day, RUN_QUESTION, "Escape")
    expect_stored(day, "0", "after the question was held and cancelled")
    # Held past the X server's repeat delay (660 ms) with Ctrl, then without.
    desk.xdotool("keydown", "ctrl", "keydown", "Return")
    asked(day, RUN_QUESTION)
    desk.xdotool("sleep", "0.8", "keyup", "ctrl", "sleep", "0.8", "keyup", "Return")
    hold(day, RUN_QUESTION, ["ctrl+Return"])
    answer(day, RUN_QUESTION, "Escape")
    expect_stored(day, "0", "after the run key was held down over its question")
    for key, value in (("Return", "1"), ("KP_Enter", "2")):
        desk.key("ctrl+Return")
        answer(day, RUN_QUESTION, key)
        desk.wait_for(lambda: stored_v(day) == value, f"v = {value} on the server after {key}")
    if text_of(shown) != RUN:
        raise StepFailed(f"the editor holds {text_of(shown)!r}, not the statement alone")


def production_persist(day):
    """A staged edit's persist question, met with the save key again."""
    desk = day.desk
    desk.click(day.wait_object_row(table_steps.SCHEMA))
    open_table(day)
    stage(day, "10")
    desk.key("ctrl+s")
    hold(day, PERSIST_QUESTION, MODIFIED_RETURNS + ["ctrl+s"])
    answer(day, PERSIST_QUESTION, "Escape")
    expect_stored(day, "2", "after the persist question was held and cancelled")
    expect_staged(day, 1, "after the persist question was held and cancelled")
    desk.key("ctrl+s")
    answer(day, PERSIST_QUESTION, "Return")
    desk.wait_for(lambda: stored_v(day) == "10" and staged(day) == 0, "v = 10 persisted")


def reload_question(day):
    """Reload over a staged edit asks to persist or discard it."""
    desk = day.desk
    stage(day, "20")
    desk.click(day.button(day.window, "Reload table"))
    hold(day, RELOAD_QUESTION, MODIFIED_RETURNS)
    answer(day, RELOAD_QUESTION, "Escape")
    expect_staged(day, 1, "after the reload question was held and cancelled")
    expect_stored(day, "10", "after the reload question was held and cancelled")


def close_tab(day):
    """Closing the tab that stages the edit, met with the close key again."""
    desk = day.desk
    desk.key("ctrl+w")
    hold(day, CLOSE_QUESTION, MODIFIED_RETURNS + ["ctrl+w"])
    answer(day, CLOSE_QUESTION, "Escape")
    if not table_tab_shown(day):
        raise StepFailed("the table's tab closed")
    expect_staged(day, 1, "after the close question was held and cancelled")
    desk.key("ctrl+w")
    answer(day, CLOSE_QUESTION, "Return")
    desk.wait_for(lambda: not table_tab_shown(day), "the table's tab closed by Return")
    expect_stored(day, "10", "after the tab closed")


def destroy(day):
    """The typed confirmation of a drop, its name typed: only Return alone drops the table."""
    desk, server = day.desk, day.server
    desk.click(day.wait_object_row(DOOMED), button=3)
    desk.choose_from_popup("Drop Table…")
    title = f"Drop table {table_steps.SCHEMA}.{DOOMED}?"
    sheet = asked(day, title)
    field = day.wait_shown(sheet, "text", None, "the confirmation's field")
    desk.click(field)
    desk.type(DOOMED)
    desk.wait_for(lambda: text_of(field) == DOOMED, "the table's name typed")
    hold(day, title, MODIFIED_RETURNS)
    exists = lambda: server.scalar(f"SELECT to_regclass('{table_steps.SCHEMA}.{DOOMED}') IS NOT NULL") == "t"
    if not exists():
        raise StepFailed("the table was dropped by a held Return")
    answer(day, title, "Return")
    desk.wait_for(lambda: not exists(), "the table dropped by Return")


def back_up(day):
    """A fresh backup sheet: Return held with a modifier goes nowhere, Return alone presses
    Continue…, which asks where to write."""
    desk, server = day.desk, day.server
    title = f"Back Up {server.database}"
    day.menu_item("Database", "Back Up Database…")
    sheet = asked(day, title)
    hold(day, title, MODIFIED_RETURNS)
    if day.file_dialog() is not None:
        raise StepFailed("a held Return pressed Continue…")
    give_keyboard(day, title)
    desk.key("Return")
    desk.wait_for(day.file_dialog, "the file dialog Continue… opens")
    desk.key("Escape")
    desk.wait_for(lambda: day.file_dialog() is None, "the file dialog to close")
    desk.click(day.button(sheet, "Cancel"))
    desk.wait_for(lambda: sheet() is None, "the backup sheet to close")


def restore(day):
    """A fresh restore sheet, its dump chosen: keypad Enter continues from the form and Return runs
    from the review, each held with a modifier doing nothing; the production question before the
    run holds too, and Return presses Done at the end."""
    desk, server = day.desk, day.server
    script = os.path.join(day.work_dir, "answers.sql")
    with open(script, "w") as file:
        file.write(f"CREATE TABLE {RESTORED} (id integer);\n")
    title = f"Restore into {server.database}"
    day.menu_item("Database", "Restore Database…")
    sheet = asked(day, title)
    desk.click(day.button(sheet, "Choose Dump…"))
    day.choose_file(script)
    day.wait_shown(sheet, None, lambda n: "Plain SQL dump" in n, "the script read as a plain SQL dump")
    reviewing = lambda: find(sheet(), "text", "Command") is not None
    hold(day, title, MODIFIED_RETURNS)
    if reviewing():
        raise StepFailed("a held Return pressed Continue…")
    give_keyboard(day, title)
    desk.key("KP_Enter")
    desk.wait_for(reviewing, "the command to review after keypad Enter")
    hold(day, title, MODIFIED_RETURNS)
    if desk.dialog(RESTORE_QUESTION) is not None:
        raise StepFailed("a held Return pressed Run")
    give_keyboard(day, title)
    desk.key("Return")
    hold(day, RESTORE_QUESTION, MODIFIED_RETURNS)
    answer(day, RESTORE_QUESTION, "Escape")
    restored = lambda: server.scalar(f"SELECT to_regclass('{RESTORED}') IS NOT NULL") == "t"
    if restored():
        raise StepFailed("the restore ran past its held question")
    desk.click(day.button(sheet, "Run"))
    question = asked(day, RESTORE_QUESTION)
    desk.click(day.button(question, "Restore"))
    desk.wait_for(lambda: find(sheet(), "label", "Restore complete."), "\"Restore complete.\"", timeout=120)
    if not restored():
        raise StepFailed("the restore did not make its table")
    answer(day, title, "Return")


def disconnect(day):
    """Disconnecting with a transaction open in the SQL tab."""
    desk, server = day.desk, day.server
    sql_steps.put_text(day, editor(day), "BEGIN")
    desk.key("ctrl+Return")
    in_transaction = lambda: server.scalar(
        f"SELECT count(*) FROM pg_stat_activity WHERE usename = '{server.role}' AND state = 'idle in transaction'",
        database="postgres") == "1"
    desk.wait_for(in_transaction, "the SQL tab's transaction open")
    desk.click(day.connection_row(), button=3)
    desk.choose_from_popup("Disconnect")
    hold(day, DISCONNECT_QUESTION, MODIFIED_RETURNS)
    answer(day, DISCONNECT_QUESTION, "Escape")
    if not in_transaction():
        raise StepFailed("the transaction ended after the disconnect question was held and cancelled")


def delete_connection(day):
    desk, server = day.desk, day.server
    title = f"Delete “{server.host}”?"
    desk.click(day.connection_row(), button=3)
    desk.choose_from_popup("Delete…")
    hold(day, title, MODIFIED_RETURNS)
    answer(day, title, "Escape")
    stored = os.path.join(desk.data_dir, "connections.json")
    if server.role not in open(stored).read():
        raise StepFailed("the connection was deleted")
    day.connection_row()


def quit_program(day):
    """Quitting with an edit staged and a transaction open, met with the quit key again; keypad
    Enter quits, and the edit is not on the server."""
    desk = day.desk
    open_table(day)
    stage(day, "30")
    desk.key("ctrl+q")
    hold(day, QUIT_QUESTION, MODIFIED_RETURNS + ["ctrl+q"])
    answer(day, QUIT_QUESTION, "Escape")
    expect_staged(day, 1, "after the quit question was held and cancelled")
    desk.key("ctrl+q")
    asked(day, QUIT_QUESTION)
    give_keyboard(day, QUIT_QUESTION)
    desk.key("KP_Enter")
    if not desk.program_exited(60):
        raise StepFailed(f"keypad Enter in \"{QUIT_QUESTION}\" did not quit")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program quit with exit code {desk.process.returncode}")
    expect_stored(day, "10", "after quitting")


STEPS = [
    ("open-connection", open_connection),
    ("production-run", production_run),
    ("production-persist", production_persist),
    ("reload-question", reload_question),
    ("close-tab", close_tab),
    ("destroy", destroy),
    ("back-up", back_up),
    ("restore", restore),
    ("disconnect", disconnect),
    ("delete-connection", delete_connection),
    ("quit", quit_program),
]
