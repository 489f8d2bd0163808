"""The SQL tab: an error from the server, a capped result, and its export."""

import csv
import os
import re
import time

import pyatspi

import table_steps
from desktop import StepFailed, centre, find, find_all, text_of

FIRST = "SELECT 1;\n"
MISSPELLED = "SELEC 1"
TYPED = "select c.name"
# A function whose body holds statements of its own: one statement, its ";" included.
ATOMIC_BODY = ("CREATE FUNCTION atomic_body() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n  SELECT 1;\n"
               "  SELECT CASE WHEN true THEN 2 END;\nEND")
MANY_ROWS = "SELECT n, 'row ' || n AS label FROM generate_series(1, 10000) AS n"
FETCHED = re.compile(r"^(\d+)(\+?) rows fetched$")
EXPORTED = re.compile(r"Exported (\d+) row\(s\)\.")
QUERY_TAB = re.compile(r"Query \d+")
# A script pasted by mistake, a generated statement: two megabytes on one line. Its History row
# shows its first characters and its tooltip a few more, each marked as cut.
LONG_STATEMENT = "SELECT '" + "x" * 2_000_000 + "' AS long_value"
LONG_ROW = LONG_STATEMENT[:199] + "\u2026"
LONG_TOOLTIP = f"{LONG_STATEMENT[:2000]}\u2026 ({len(LONG_STATEMENT):,} characters in all)"
# Generous: laying out the whole statement in the row and its tooltip held the window 2-5 s.
ANSWER_LIMIT = 2.0


def server_error_line(server, sql):
    """The first line of the error psql prints for sql, without its severity."""
    try:
        server.psql(sql)
    except RuntimeError as error:
        first = str(error).removeprefix("psql failed: ").splitlines()[0]
        return re.sub(r"^(psql:[^:]*:\d+: )?ERROR:\s+", "", first)
    raise StepFailed(f"the server ran {sql!r} without an error")


def put_text(day, editor, text):
    """Replaces what the editor holds, as a paste from another program would."""
    day.desk.click(editor)
    day.desk.paste(text)
    day.desk.wait_for(lambda: text_of(editor) == text, f"the editor holding {text!r}")


def selection(editor):
    text = editor.queryText()
    return tuple(text.getSelection(0)) if text.getNSelections() == 1 else None


def fetched_count(day):
    """The footer's count of fetched rows, as (rows, whether more are left)."""
    for label in find_all(day.window(), "label", lambda name: FETCHED.match(name) is not None):
        match = FETCHED.match(label.name)
        return int(match.group(1)), match.group(2) == "+"
    return None


def sql_tab(day):
    desk, server = day.desk, day.server
    desk.key("ctrl+t")
    editor = desk.wait_for(lambda: find(day.window(), "text", "SQL editor",
                                        predicate=lambda node: text_of(node) == ""),
                           "an empty editor in a new SQL tab")
    # The new tab's editor has the keyboard: what is typed at once is in it, and a space neither
    # closes the tab nor opens anything.
    desk.type(TYPED)
    desk.wait_for(lambda: text_of(editor) == TYPED, f"the editor holding {TYPED!r}, typed without a click")
    if len(find_all(day.window(), "text", "SQL editor")) != 1:
        raise StepFailed("typing into the new tab closed it")

    # The caret ends in the misspelled statement, so that one alone runs.
    put_text(day, editor, FIRST + MISSPELLED)
    desk.key("ctrl+Return")
    expected = server_error_line(server, MISSPELLED)
    error = day.wait_shown(day.window, "list item", lambda name: name.endswith(expected),
                           f"the server's error \"{expected}\" in the results", into_rows=True)
    if len(find_all(error.parent, "list item")) != 1:
        raise StepFailed("the run gave more than the one error line")
    day.wait_shown(day.window, "image", "A statement failed")
    # The underline is drawn, not exposed to assistive technology; what is exposed is the statement
    # the error belongs to: the error line selects it in the editor.
    desk.click(error)
    statement = (len(FIRST), len(FIRST) + len(MISSPELLED))
    desk.wait_for(lambda: selection(editor) == statement, f"the failed statement selected, at {statement}")

    # The caret ends after the body's END; the whole CREATE FUNCTION runs.
    put_text(day, editor, ATOMIC_BODY)
    desk.key("ctrl+Return")
    desk.wait_for(lambda: server.scalar("SELECT count(*) FROM pg_proc WHERE proname = 'atomic_body'") == "1",
                  "the function made on the server")
    if server.scalar("SELECT atomic_body()") != "2":
        raise StepFailed("the function was made without its whole body")

    put_text(day, editor, MANY_ROWS)
    desk.key("ctrl+Return")
    rows, more = desk.wait_for(lambda: fetched_count(day), "the count of fetched rows")
    total = int(server.scalar(f"SELECT count(*) FROM ({MANY_ROWS}) AS result"))
    if not more or rows >= total:
        raise StepFailed(f"the result shows {rows}{'+' if more else ''} rows of {total}, not a capped page")

    desk.click(day.button(day.window, "Load More"))
    desk.wait_for(lambda: (fetched_count(day) or (0, False))[0] > rows, "more rows after \"Load More\"")
    day.state["sql_text"] = text_of(editor)


def export_result(day):
    desk, server = day.desk, day.server
    expected = server.psql(day.state["sql_text"], csv_output=True)
    path = os.path.join(day.work_dir, "many rows.csv")
    desk.click(day.button(day.window, "Export\u2026"))
    sheet = lambda: desk.dialog("Export Query Result")
    desk.wait_for(sheet, "the \"Export Query Result\" sheet")
    desk.click(day.button(sheet, "Export\u2026"))

    day.choose_file(path)

    finished = day.wait_shown(sheet, "label", lambda name: EXPORTED.fullmatch(name) is not None, "the export's end")
    if int(EXPORTED.fullmatch(finished.name).group(1)) != len(expected) - 1:
        raise StepFailed(f"the sheet says \"{finished.name}\"; psql gives {len(expected) - 1} rows")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    # There is no window manager: the program itself hands the keyboard back to the editor.
    desk.wait_for(lambda: day.window().getState().contains(pyatspi.STATE_ACTIVE), "the main window active again")
    desk.wait_for(lambda: focused_on(day, "text", "SQL editor"), "the editor having the keyboard again")

    with open(path, newline="") as exported:
        rows = list(csv.reader(exported))
    if rows != expected:
        differs = next(i for i, (got, want) in enumerate(zip(rows + [None], expected + [None])) if got != want)
        raise StepFailed(f"the file's {len(rows)} lines are not psql's {len(expected)}: line {differs + 1} is "
                         f"{rows[differs] if differs < len(rows) else 'missing'}, psql has "
                         f"{expected[differs] if differs < len(expected) else 'nothing'}")
    day.state["export_csv"] = path


def answered(day, when):
    """The window answers a question on the accessibility bus within ANSWER_LIMIT."""
    started = time.monotonic()
    day.window().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    took = time.monotonic() - started
    if took > ANSWER_LIMIT:
        raise StepFailed(f"the window took {took:.1f} s to answer {when}")


def recorded(day, text):
    """The connection's history file holds the text."""
    folder = os.path.join(day.desk.data_dir, "History")
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), encoding="utf-8") as history:
            if text in history.read():
                return True
    return False


def browser_pages(day):
    """The object browser's pages (objects, saved queries, history): the outermost layered pane
    above its object list. Searching them alone is quick, whatever the tabs hold."""
    node = day.desk.wait_for(day.object_list, "the object browser's list")
    while node.getRoleName() != "layered pane" or node.parent.getRoleName() == "layered pane":
        node = node.parent
    return node


def history_row(pages):
    """The long statement's row in the History list, when it is shown."""
    return find(pages, "list item", lambda name: name.startswith(LONG_STATEMENT[:20]), into_rows=True)


def long_statement_in_history(day):
    """Two megabytes on one line run; the History list shows them as a row of their first
    characters, with a tooltip of a few more, and the window keeps answering while the list opens
    and the pointer rests on the row. The editor's text is put back afterwards."""
    desk = day.desk
    if desk.window_manager:
        return  # nothing here depends on one, and two megabytes in the editor take seconds
    # The export handed the keyboard back to the editor.
    editor = desk.wait_for(lambda: focused_on(day, "text", "SQL editor") and desk.focused, "the SQL editor")
    desk.paste(LONG_STATEMENT)
    desk.wait_for(lambda: editor.queryText().characterCount == len(LONG_STATEMENT), "the long statement pasted")
    desk.key("ctrl+Return")
    history = day.button(day.window, "History")
    pages = browser_pages(day)
    desk.wait_for(lambda: recorded(day, LONG_STATEMENT[:1000]), "the long statement in the history file")
    desk.click(history)
    started = time.monotonic()
    row = desk.wait_for(lambda: history_row(pages), "the long statement in the History list")
    opened_after = time.monotonic() - started
    print(f"  the History list showed the long statement {opened_after:.2f} s after the click", flush=True)
    answered(day, "with the History list open")
    if row.name != LONG_ROW:
        raise StepFailed(f"the row is named {row.name[:300]!r}… ({len(row.name)} characters), not {LONG_ROW!r}")
    if opened_after > ANSWER_LIMIT:
        raise StepFailed(f"the History list took {opened_after:.1f} s to show")

    desk.xdotool("mousemove", *map(str, centre(row)))
    started = time.monotonic()
    tooltip = desk.wait_for(lambda: desk.window(lambda window: window.getRoleName() == "tool tip"),
                            "the row's tooltip")
    shown_after = time.monotonic() - started
    print(f"  the row's tooltip showed {shown_after:.2f} s after the pointer came to rest", flush=True)
    answered(day, "with the pointer on the row")
    if tooltip.name != LONG_TOOLTIP:
        raise StepFailed(f"the tooltip says {tooltip.name[:300]!r}… ({len(tooltip.name)} characters), "
                         f"not {LONG_TOOLTIP[:300]!r}…")
    if shown_after > ANSWER_LIMIT + 1:  # the tooltip's own delay comes first
        raise StepFailed(f"the tooltip took {shown_after:.1f} s to show")

    desk.click(day.button(lambda: history.parent, "Objects"))
    put_text(day, editor, day.state["sql_text"])


def focused_on(day, role, name):
    """The control with the keyboard has the role and name."""
    node = day.desk.focused
    try:
        return node is not None and node.getRoleName() == role and node.name == name \
            and node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:  # a control gone since
        return False


def switch_tabs(day):
    """Ctrl+number brings a tab forward with the keyboard in it: an edit staged in the table tab is
    persisted by Ctrl+S right after switching to the SQL tab and back, without a click."""
    desk, server = day.desk, day.server
    desk.key("ctrl+1")
    desk.wait_for(lambda: table_steps.grid_has_focus(day), "the table tab's grid having the keyboard")
    table = table_steps.grid(day)
    key = int(table_steps.column_texts(table, "id", 2)[1])
    column = table_steps.EDITED_COLUMN
    changed = f"{text_of(table_steps.cell(table, 1, column))} (switched)"
    desk.double_click(table_steps.cell(table, 1, column))
    desk.wait_for(lambda: table_steps.cell_editor(day), "the cell's editor")
    desk.key("ctrl+a")
    desk.type(changed)
    desk.key("Return")
    desk.wait_for(lambda: (label := table_steps.staged_label(day)) is not None and label.name == "1 staged",
                  "\"1 staged\" in the toolbar")

    desk.key("ctrl+2")
    desk.wait_for(lambda: focused_on(day, "text", "SQL editor"), "the SQL tab's editor having the keyboard")
    desk.key("ctrl+1")
    day.wait_shown(day.window, "label", lambda name: name == "1 staged", "the table tab again, its edit staged")
    desk.key("ctrl+s")
    desk.wait_for(lambda: table_steps.staged_label(day) is None, "the staged change to be persisted")
    stored = f"SELECT {column} FROM {table_steps.SCHEMA}.{table_steps.TABLE} WHERE id = {key}"
    desk.wait_for(lambda: server.scalar(stored) == changed, f"psql reading \"{changed}\" in row {key}")


def tab_order(day):
    """The titles of the table tab and the SQL tab, left to right."""
    table = day.tab(lambda title: title == "orders", "the table tab")
    sql = day.tab(lambda title: QUERY_TAB.fullmatch(title) is not None, "the SQL tab")
    return [tab.name for tab in sorted((table, sql), key=lambda tab: centre(tab)[0])]


def reorder_tabs(day):
    """Drags the SQL tab in front of the table tab, through the X server as a user would."""
    desk = day.desk
    before = tab_order(day)
    if before[0] != "orders":
        raise StepFailed(f"the tabs are {before}, not the table tab first")
    sql = day.tab(lambda title: QUERY_TAB.fullmatch(title) is not None, "the SQL tab")
    desk.drag(sql, day.tab(lambda title: title == "orders", "the table tab"))
    desk.wait_for(lambda: tab_order(day)[0] != "orders", "the SQL tab in front of the table tab")
    day.state["tab_order"] = tab_order(day)
