#!/usr/bin/env python3
"""A value typed into a table tab, in an open cell editor of its grid or in a Row details field,
and not handed over yet (no Return, no Tab, the field not left), is never dropped by what the user
does next: each action that saves, reloads, pages, sorts, closes the tab, switches tab, disconnects
or quits takes it first. A value the column takes is staged: a save saves it with the rest, the
question the action asks counts it (answered Cancel, so the program stays as it was), and a
disconnect keeps it staged with the rest. A value the column refuses stops the action, which asks
nothing: the editor or field stays open with the typed text, the keyboard in it and "Not staged:
<reason>" under it. Then Ctrl+S in an open cell editor of an SQL tab's editable result, and a last
quit that discards what is staged and typed.

The actions × where the value is typed × (a number, letters into the integer column) run as one
table of cases in one start of the program, on a table of the step's own, kept in the order of its
key so that the rows stay where they are.

Usage: typed_values.py PROGRAM SCREENSHOT_DIR"""

import re
import sys

import pyatspi

import connection_steps
import runner
import sql_steps
import table_steps
from desktop import StepFailed, centre, find, has_focus, is_showing, text_of

TABLE = "typed_values"
ROWS = 400  # more than a page: Next page has somewhere to go
REFUSED = "abc"  # letters in the integer column "n"
STAGED = re.compile(r"(\d+) staged")
PERSIST = "Persist staged changes in one transaction (Ctrl+S)"
NOTE = "Not staged: "
# The rows a case types into, on the first page's first screen; a refused value goes into the first.
REFUSED_ROW = 1
FREE_ROWS = range(2, 25)
FIRST_IDS = ["1", "2", "3"]


# --- what the table tab shows ------------------------------------------------------------------


def window(day):
    return day.window()


def grid(day):
    return table_steps.grid(day)


def toolbar(day):
    """The table tab's toolbar: the row of its Reload button, where the staged count shows."""
    return day.button(day.window, "Reload table").parent


def staged_count(day):
    label = find(toolbar(day), "label", lambda name: STAGED.fullmatch(name or "") is not None)
    return int(STAGED.fullmatch(label.name).group(1)) if label is not None else 0


def shown_ids(day, count=3):
    return table_steps.column_texts(grid(day), "id", count)


def table_tab_shown(day):
    return find(window(day), "label", f"{table_steps.SCHEMA}.{TABLE}") is not None


def sql_tab_shown(day):
    return find(window(day), "text", "SQL editor") is not None


def stored(server, rows):
    """What the server holds in "n" of the rows, by id."""
    found = server.psql(f"SELECT id, n FROM {table_steps.SCHEMA}.{TABLE} WHERE id IN ({', '.join(map(str, rows))})")
    return {int(row): n for row, n in found}


def question(day):
    """The question showing over the window, if any."""
    return day.desk.dialog()


def note_beside(field):
    """The "Not staged: …" line under a cell editor or a Row details field: the label that shares
    their parent (the grid's viewport, the field's own box)."""
    try:
        return find(field.parent, "label", lambda name: (name or "").startswith(NOTE))
    except Exception:  # the field has gone
        return None


class Model:
    """What the test expects the table to hold: the values of "n" staged and those on the server,
    by row id, and the next value to type."""

    def __init__(self):
        self.staged = {}
        self.saved = {}
        self.typed = 1000

    def next_value(self):
        self.typed += 1
        return str(self.typed)

    def free_row(self):
        """A row with nothing staged, so that a value typed there adds one change."""
        return next(row for row in FREE_ROWS if row not in self.staged)

    def shown(self, row):
        """What the grid shows in row's "n"."""
        return self.staged.get(row, self.saved.get(row, str(row)))


# --- typing, in the grid and in Row details --------------------------------------------------------


def grid_cell(day, row, column):
    """A cell of the row with that id; the table is shown in the order of its key."""
    table = grid(day)
    shown = text_of(table_steps.cell(table, row - 1, "id"))
    if shown != str(row):
        raise StepFailed(f"the grid's row {row} shows id {shown}")
    found = table_steps.cell(table, row - 1, column)
    area = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if not area.y <= centre(found)[1] < area.y + area.height:
        raise StepFailed(f"the grid's row {row} is scrolled out of sight")
    return found


def type_into(day, field, text):
    desk = day.desk
    desk.key("ctrl+a")
    desk.type(text)
    desk.wait_for(lambda: text_of(field) == text, f"{text!r} typed")


def open_cell_editor(day, row, expected):
    """Double-clicks row's "n" and waits for its editor holding what the cell shows."""
    desk = day.desk
    desk.focused = None
    desk.double_click(grid_cell(day, row, "n"))
    editor = desk.wait_for(lambda: table_steps.cell_editor(day), f"the editor of row {row}'s n")
    desk.wait_for(lambda: text_of(editor) == expected, f"the editor holding {expected!r}")
    return editor


def detail_field(day, column):
    """The Row details field of the column."""
    name = find(window(day), "label", column)
    return find(name.parent, "text") if name is not None else None


def type_in_grid(day, model, row, text):
    editor = open_cell_editor(day, row, model.shown(row))
    type_into(day, editor, text)
    return editor


def type_in_details(day, model, row, text):
    desk = day.desk
    # The panel is the tab's view's: it closes when another tab is shown.
    if find(window(day), "text", "Search columns") is None:
        desk.click(day.button(day.window, "Row details (Space)"))
        day.wait_shown(day.window, "text", "Search columns", "Row details")
    desk.click(grid_cell(day, row, "id"))

    def shows_the_row():
        key = detail_field(day, "id")
        return detail_field(day, "n") if key is not None and text_of(key) == str(row) else None
    field = desk.wait_for(shows_the_row, f"Row details showing row {row}")
    desk.wait_for(lambda: text_of(field) == model.shown(row), f"Row details' n holding {model.shown(row)!r}")
    desk.click(field)
    desk.wait_for(lambda: has_focus(field), "Row details' n having the keyboard")
    type_into(day, field, text)
    return field


def drop_refused(day, model, place, field, row):
    """Done with a refused text: Escape drops a cell's; a field is given its value back."""
    desk = day.desk
    if place == "grid":
        desk.key("Escape")
        desk.wait_for(lambda: not is_showing(field) and table_steps.grid_has_focus(day),
                      "the cell editor closed by Escape")
        desk.wait_for(lambda: text_of(grid_cell(day, row, "n")) == model.shown(row),
                      f"row {row}'s n showing {model.shown(row)!r} again")
    else:
        type_into(day, field, model.shown(row))
        desk.key("Return")
    desk.wait_for(lambda: note_beside(field) is None, "the note gone")


PLACES = {"grid": type_in_grid, "Row details": type_in_details}


# --- the actions ----------------------------------------------------------------------------------


def press(*keys):
    return lambda day: day.desk.key(*keys)


def click_button(name):
    return lambda day: day.desk.click(day.button(day.window, name))


def click_header(column):
    return lambda day: day.desk.click(grid(day).queryTable().getColumnHeader(
        table_steps.column_of(grid(day), column)))


def click_close_button(day):
    tab = find(window(day), "filler", TABLE)
    day.desk.click(find(tab, "push button", lambda name: (name or "").startswith("Close Tab")))


def disconnect(day):
    day.desk.click(day.connection_row(), button=3)
    day.desk.choose_from_popup("Disconnect")


def answer(day, title, button):
    desk = day.desk
    asked = lambda: desk.dialog(title)
    desk.click(day.button(asked, button))
    desk.wait_for(lambda: asked() is None, f"the question \"{title}\" to close")
    # Without a window manager nobody gives the window the keyboard back.
    desk.focus_main_window()


def asked_staged(day, model):
    """The table tab's question over staged changes, counting the typed value; Cancel keeps all."""
    title = f"You have {len(model.staged)} staged change(s)"
    day.desk.wait_for(lambda: day.desk.dialog(title), f"the question \"{title}\"")
    for button in ("Persist and Continue", "Discard and Continue"):
        day.button(lambda: day.desk.dialog(title), button)
    answer(day, title, "Cancel")
    day.desk.wait_for(lambda: table_steps.FOOTER.match(table_steps.footer_text(day)).group(1) == "1"
                      and shown_ids(day) == FIRST_IDS, "the first page, in the order of the key, still")


def asked_close(day, model):
    title = f"Discard {len(model.staged)} staged change(s)?"
    day.desk.wait_for(lambda: day.desk.dialog(title), f"the question \"{title}\"")
    answer(day, title, "Cancel")
    day.desk.wait_for(lambda: table_tab_shown(day), "the table's tab, still open")


QUIT_QUESTION = "Discard unsaved work in 1 tab(s)?"


def quit_question(day, count):
    """The quit's question, naming the table's tab with its count of staged changes."""
    desk = day.desk
    shown = desk.wait_for(lambda: desk.dialog(QUIT_QUESTION), f"the question \"{QUIT_QUESTION}\"")
    line = f"{TABLE}: {count} staged change(s)"
    desk.wait_for(lambda: find(shown, "label", lambda text: line in (text or "")), f"the question naming \"{line}\"")
    return day.button(lambda: desk.dialog(QUIT_QUESTION), "Discard and Quit")


def asked_quit(day, model):
    quit_question(day, len(model.staged))
    answer(day, QUIT_QUESTION, "Cancel")
    day.desk.wait_for(lambda: table_tab_shown(day), "the program, still running")


def reconnected(day, model):
    """A disconnect asks about open transactions only: the table's tab keeps what it stages, the
    typed value with the rest, and shows it again once connected."""
    desk, server = day.desk, day.server
    day.wait_shown(day.window, "label", "No Connection Selected", "the connection's window closed")
    desk.wait_for(lambda: server.backends_of_role() == 0, "the program's sessions ended")
    desk.click(day.connection_row())
    desk.wait_for(lambda: table_tab_shown(day), "the table's tab again")
    desk.click(day.connection_row(), button=3)
    desk.choose_from_popup("Connect")
    desk.wait_for(lambda: server.backends_of_role() > 0, "the connection made again")
    desk.focus_main_window()


def switched(day, model):
    desk = day.desk
    desk.wait_for(lambda: sql_tab_shown(day) and not table_tab_shown(day), "the SQL tab shown")
    desk.key("ctrl+1")
    desk.wait_for(lambda: table_tab_shown(day), "the table's tab again")


def saved(day, model):
    """Everything staged, the typed value with the rest, is on the server."""
    desk, server = day.desk, day.server
    model.saved.update(model.staged)
    model.staged.clear()
    expected = dict(model.saved)
    desk.wait_for(lambda: stored(server, expected) == expected, f"psql reading n {expected} by id")
    desk.wait_for(lambda: staged_count(day) == 0, "nothing staged after the save")


ACTIONS = [
    # (name, action, what a valid value leads to)
    ("the Save key", press("ctrl+s"), saved),
    ("the toolbar's save button", click_button(PERSIST), saved),
    ("File › Persist Staged Changes", lambda day: day.menu_item("File", "Persist Staged Changes"), saved),
    ("Reload", click_button("Reload table"), asked_staged),
    ("Next page", click_button("Next page"), asked_staged),
    ("a click on the note column's header", click_header("note"), asked_staged),
    ("the Close Tab key", press("ctrl+w"), asked_close),
    ("the tab's close button", click_close_button, asked_close),
    ("the key of the second tab", press("ctrl+2"), switched),
    ("Disconnect", disconnect, reconnected),
    ("the Quit key", press("ctrl+q"), asked_quit),
]


# --- the steps ------------------------------------------------------------------------------------


def open_tabs(day):
    """The connection, the table's tab in the order of its key, and an SQL tab beside it (the tab
    the switches go to)."""
    desk, server = day.desk, day.server
    server.psql(f"SET ROLE {server.role}; "
                f"CREATE TABLE {table_steps.SCHEMA}.{TABLE} (id integer PRIMARY KEY, n integer, note text); "
                f"INSERT INTO {table_steps.SCHEMA}.{TABLE} "
                f"SELECT i, i, 'note ' || i FROM generate_series(1, {ROWS}) AS i")
    connection_steps.first_start(day)
    connection_steps.new_connection(day)
    connection_steps.connect(day)
    desk.click(day.wait_object_row(table_steps.SCHEMA))
    desk.click(day.wait_object_row(TABLE))
    day.wait_shown(day.window, "label", f"{table_steps.SCHEMA}.{TABLE}", "the table's tab")
    desk.key("ctrl+t")
    desk.wait_for(lambda: sql_tab_shown(day), "a new SQL tab")
    desk.key("ctrl+1")
    desk.wait_for(lambda: table_tab_shown(day), "the table's tab again")
    desk.wait_for(lambda: table_steps.FOOTER.match(table_steps.footer_text(day)), "the first page")
    # The server's own order puts an updated row at the end of the page.
    desk.click(grid(day).queryTable().getColumnHeader(table_steps.column_of(grid(day), "id")))
    desk.wait_for(lambda: shown_ids(day) == FIRST_IDS, "the rows in the order of the key")


def stage_one(day, model):
    """A change staged by Return in a cell, for a save to take with the typed value."""
    desk = day.desk
    row = model.free_row()
    value = model.next_value()
    type_in_grid(day, model, row, value)
    desk.key("Return")
    model.staged[row] = value
    desk.wait_for(lambda: staged_count(day) == len(model.staged), f"\"{len(model.staged)} staged\"")


def expect_held(day, field):
    """A refused value: nothing was asked, and the field shows the typed text, has the keyboard
    (wherever the click that asked took it, the next key edits the text) and says why under it."""
    desk = day.desk
    note = desk.wait_for(lambda: note_beside(field), "the note saying why the value was not staged")
    if not note.name.startswith(f"{NOTE}\"{REFUSED}\""):
        raise StepFailed(f"the note says {note.name!r}")
    if question(day) is not None:
        raise StepFailed(f"the refused value was asked about: \"{question(day).name}\"")
    if not is_showing(field) or text_of(field) != REFUSED:
        raise StepFailed(f"the field shows {text_of(field)!r}, not the typed {REFUSED!r}")
    desk.wait_for(lambda: has_focus(field), "the keyboard back in the field")


def run_case(day, model, act, outcome, place, refused):
    desk = day.desk
    if not model.staged:
        stage_one(day, model)
    staged = len(model.staged)
    row = REFUSED_ROW if refused else model.free_row()
    value = REFUSED if refused else model.next_value()
    field = PLACES[place](day, model, row, value)
    act(day)
    if not refused:
        model.staged[row] = value
        outcome(day, model)
        desk.wait_for(lambda: staged_count(day) == len(model.staged), f"\"{len(model.staged)} staged\"")
        desk.wait_for(lambda: text_of(grid_cell(day, row, "n")) == value, f"row {row}'s n showing {value!r}")
        return
    expect_held(day, field)
    # The action did not run: the tab, its page, its order and what it stages are as they were.
    if not table_tab_shown(day):
        raise StepFailed("the table's tab is gone")
    if shown_ids(day) != FIRST_IDS:
        raise StepFailed(f"the grid shows ids {shown_ids(day)} first, not {FIRST_IDS}")
    if staged_count(day) != staged:
        raise StepFailed(f"\"{staged_count(day)} staged\", not {staged}")
    drop_refused(day, model, place, field, row)
    if question(day) is not None:
        raise StepFailed(f"the refused value was asked about: \"{question(day).name}\"")
    if staged_count(day) != staged:
        raise StepFailed(f"\"{staged_count(day)} staged\" once the refused text went, not {staged}")


def every_action(day):
    """Each action × where the value is typed × a valid and a refused value."""
    model = day.state["model"] = Model()
    cases = [(f"{name}, a {'refused' if refused else 'valid'} value in {place}", (act, outcome, place, refused))
             for name, act, outcome in ACTIONS for place in PLACES for refused in (False, True)]
    runner.run_cases(cases, lambda case: run_case(day, model, *case))


def result_grid_save(day):
    """Ctrl+S in an open cell editor of an SQL tab's editable result: a refused value stays in the
    editor, saying why, with nothing saved and no other sheet opened, until Escape drops it; a
    valid one is staged and saved."""
    desk, server = day.desk, day.server
    model = day.state["model"]
    desk.key("ctrl+2")
    editor = day.wait_shown(day.window, "text", "SQL editor", "the SQL tab")
    sql_steps.put_text(day, editor, f"SELECT id, n FROM {table_steps.SCHEMA}.{TABLE} WHERE id <= 3 ORDER BY id")
    desk.key("ctrl+Return")
    desk.wait_for(lambda: sql_steps.fetched_count(day) == (3, False), "the three rows of the result")
    desk.wait_for(lambda: shown_ids(day) == FIRST_IDS, "the result's ids")
    # Rows 2 and 1, by their place in the result (the table's tab stages nothing in row 1).
    for row, refused in ((2, True), (1, False)):
        before = stored(server, [row])[row]
        value = REFUSED if refused else model.next_value()
        desk.focused = None
        desk.double_click(table_steps.cell(grid(day), row - 1, "n"))
        cell_editor = desk.wait_for(lambda: table_steps.cell_editor(day), f"the editor of the result's row {row}")
        desk.wait_for(lambda: text_of(cell_editor) == before, f"the editor holding {before!r}")
        type_into(day, cell_editor, value)
        desk.key("ctrl+s")
        if refused:
            expect_held(day, cell_editor)
            desk.key("Escape")
            desk.wait_for(lambda: not is_showing(cell_editor) and note_beside(cell_editor) is None,
                          "the editor closed by Escape")
            desk.wait_for(lambda: text_of(table_steps.cell(grid(day), row - 1, "n")) == before,
                          f"the result's row {row} showing {before!r} again")
        else:
            desk.wait_for(lambda: stored(server, [row]) == {row: value}, f"psql reading n = {value} in row {row}")
            desk.wait_for(lambda: text_of(table_steps.cell(grid(day), row - 1, "n")) == value,
                          f"the result's row {row} showing {value!r}")
            # Ctrl+S here once opened the Save Query sheet.
            if question(day) is not None:
                raise StepFailed(f"Ctrl+S in the cell editor opened \"{question(day).name}\"")
            model.saved[row] = value
    if stored(server, [2]) != {2: model.saved.get(2, "2")}:
        raise StepFailed(f"row 2 holds n = {stored(server, [2])[2]} after its refused value")


def quit_discarding(day):
    """The last quit, with a value typed in Row details: the question counts it with the staged
    ones, and Discard and Quit ends the program with none of them on the server."""
    desk, server = day.desk, day.server
    model = day.state["model"]
    desk.key("ctrl+1")
    desk.wait_for(lambda: table_tab_shown(day), "the table's tab")
    row = model.free_row()
    type_in_details(day, model, row, model.next_value())
    desk.key("ctrl+q")
    desk.click(quit_question(day, len(model.staged) + 1))
    if not desk.program_exited(60):
        raise StepFailed("the program did not quit")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program quit with exit code {desk.process.returncode}")
    rows = [*model.staged, row]
    kept = stored(server, rows)
    expected = {key: model.saved.get(key, str(key)) for key in rows}
    if kept != expected:
        raise StepFailed(f"after the discarding quit the server holds n {kept} by id, not {expected}")
    server.psql(f"DROP TABLE {table_steps.SCHEMA}.{TABLE}")


STEPS = [
    ("open-tabs", open_tabs),
    ("every-action", every_action),
    ("result-grid-save", result_grid_save),
    ("quit-discarding", quit_discarding),
]


if __name__ == "__main__":
    sys.exit(runner.main(STEPS))
