"""The table tab: a page of the fixture table, the filter bar, and an edit persisted."""

import os
import re
import subprocess

import pyatspi

from desktop import StepFailed, centre, find, find_all, is_enabled, text_of

SCHEMA, TABLE = "shop", "orders"
FILTER = {"column": "colour", "value": "amber"}
EDITED_COLUMN = "customer"

# The footer's row range, e.g. "1–300 of ~2,500", "301–600 of ?", "1–300 of 625".
FOOTER = re.compile(r"^(\d+)\u2013(\d+) of (.+)$")


# --- reading the table tab ---------------------------------------------------------------------


def grid(day):
    """The table tab's grid: the one showing table of the window."""
    return day.desk.wait_for(lambda: find(day.window(), "table"), "the table tab's grid")


def footer(day):
    """The footer's row range (a button: a click on it counts the rows exactly)."""
    return find(day.window(), "push button", lambda name: FOOTER.match(name) is not None)


def footer_text(day):
    button = footer(day)
    return button.name if button is not None else ""


def footer_total(day):
    """The footer's total: "?", an estimate ("~2,500") or an exact count ("625")."""
    shown = FOOTER.match(footer_text(day))
    return shown.group(3) if shown else None


def column_of(table, name):
    cells = table.queryTable()
    for column in range(cells.nColumns):
        if cells.getColumnDescription(column) == name:
            return column
    raise StepFailed(f"the grid has no column \"{name}\"")


def cell(table, row, column_name):
    return table.queryTable().getAccessibleAt(row, column_of(table, column_name))


def column_texts(table, column_name, rows=None):
    cells = table.queryTable()
    column = column_of(table, column_name)
    count = cells.nRows if rows is None else min(rows, cells.nRows)
    return [text_of(cells.getAccessibleAt(row, column)) for row in range(count)]


def row_count(table):
    return table.queryTable().nRows


def staged_label(day):
    """The toolbar's count of staged changes ("1 staged"), when it shows."""
    return find(day.window(), "label", lambda name: re.fullmatch(r"\d+ staged", name or "") is not None)


def cell_editor(day, table=None):
    """The focused text field over the grid (the one given, found again otherwise): a cell's
    editor lies over the grid, not among its cells, so only the focus events find it."""
    node = day.desk.focused
    try:
        if node is None or node.getRoleName() != "text" or not node.getState().contains(pyatspi.STATE_FOCUSED):
            return None
    except Exception:  # an editor closed since
        return None
    area = (table or grid(day)).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = centre(node)
    return node if area.x <= x < area.x + area.width and area.y <= y < area.y + area.height else None


def open_made_table(day, name):
    """Opens the tab of a table made with psql since the object browser last read the catalog, and
    waits for its first page; returns the footer's match."""
    day.refresh_objects()
    day.desk.click(day.wait_object_row(name))
    day.wait_shown(day.window, "label", f"{SCHEMA}.{name}", "the table's tab")
    return day.desk.wait_for(lambda: FOOTER.match(footer_text(day)), "the first page")


def grid_has_focus(day):
    focused = day.desk.focused
    return focused is not None and focused.getRoleName() in ("table", "table cell")


# --- the steps ---------------------------------------------------------------------------------


def open_table(day):
    desk, server = day.desk, day.server
    desk.click(day.wait_object_row(SCHEMA))
    desk.click(day.wait_object_row(TABLE))
    day.wait_shown(day.window, "label", TABLE, "the table's tab, its title whole")
    day.wait_shown(day.window, "label", f"{SCHEMA}.{TABLE}", "the tab's heading")
    first = desk.wait_for(lambda: FOOTER.match(footer_text(day)), "the footer with the first page's rows")
    if first.group(1) != "1":
        raise StepFailed(f"the tab opened on \"{footer_text(day)}\", not on the first page")
    page_size = int(first.group(2))
    table = grid(day)
    desk.wait_for(lambda: row_count(table) == page_size, f"the grid showing {page_size} rows")
    expected = [row[0] for row in server.psql(f"SELECT id FROM {SCHEMA}.{TABLE} LIMIT 2 OFFSET 0")]
    shown = desk.wait_for(lambda: column_texts(table, "id", 2), "the first page's ids")
    if shown != expected:
        raise StepFailed(f"the first page starts with ids {shown}, psql reads {expected}")

    desk.click(day.button(day.window, "Next page"))
    second = f"{page_size + 1}\u2013{2 * page_size} of "
    desk.wait_for(lambda: footer_text(day).startswith(second), f"the footer showing \"{second}…\"")
    expected = server.scalar(f"SELECT id FROM {SCHEMA}.{TABLE} LIMIT 1 OFFSET {page_size}")
    desk.wait_for(lambda: column_texts(grid(day), "id", 1) == [expected],
                  f"the second page, starting at id {expected}")


def combo_offering(day, item):
    """The showing combo box whose list offers the item (a combo box is named by its choice)."""
    return find(day.window(), "combo box",
                predicate=lambda node: find_all(node, "list item", item, into_rows=True, showing=False) != [])


def filter_rows(day):
    desk, server = day.desk, day.server
    column, value = FILTER["column"], FILTER["value"]
    desk.click(day.button(day.window, "Filter rows"))
    desk.click(day.button(day.window, "Add Filter"))
    chooser = desk.wait_for(lambda: combo_offering(day, column), "the filter's column chooser")
    desk.click(chooser)
    desk.click(desk.wait_for(lambda: find(chooser, "list item", column, into_rows=True),
                             f"\"{column}\" in the open column list"))
    desk.wait_for(lambda: chooser.name == column, f"the column chooser showing \"{column}\"")
    field = day.wait_shown(day.window, "text", "value")
    desk.click(field)
    desk.type(value)
    desk.wait_for(lambda: text_of(field) == value, f"the filter's value \"{value}\"")
    desk.key("Return")
    desk.wait_for(lambda: footer_text(day).startswith("1\u2013") and footer_total(day) == "?",
                  "the footer of the filtered first page")
    # Until the filtered page arrives the grid still shows the rows before it.
    desk.wait_for(lambda: set(column_texts(grid(day), column)) == {value},
                  f"the grid showing only rows whose {column} is \"{value}\"")

    # The footer's row range counts the filtered rows exactly when clicked.
    counter = desk.wait_for(lambda: footer(day) if is_enabled(footer(day)) else None, "the footer's exact count")
    desk.click(counter)
    exact = desk.wait_for(lambda: re.fullmatch(r"[\d,]+", footer_total(day) or ""),
                          "the exact count in the footer")
    expected = server.scalar(f"SELECT count(*) FROM {SCHEMA}.{TABLE} WHERE {column} = '{value}'")
    if exact.group(0).replace(",", "") != expected:
        raise StepFailed(f"the program counts {exact.group(0)} rows, psql {expected}")
    day.state["table_filter"] = {"column": column, "value": value}


def edit_cell(day):
    desk, server = day.desk, day.server
    table = grid(day)
    key = int(column_texts(table, "id", 1)[0])
    original = text_of(cell(table, 0, EDITED_COLUMN))

    def open_editor():
        desk.double_click(cell(grid(day), 0, EDITED_COLUMN))
        editor = desk.wait_for(lambda: cell_editor(day), "the cell's editor")
        desk.wait_for(lambda: text_of(editor) == original, f"the editor holding \"{original}\"")
        return editor

    open_editor()
    desk.key("Return")
    desk.wait_for(lambda: grid_has_focus(day), "the editor to close, the grid taking the keyboard back")
    if staged_label(day) is not None:
        raise StepFailed(f"an unchanged edit staged \"{staged_label(day).name}\"")

    changed = f"{original} (edited)"
    editor = open_editor()
    desk.key("ctrl+a")
    desk.type(changed)
    desk.wait_for(lambda: text_of(editor) == changed, f"the editor holding \"{changed}\"")
    desk.key("Return")
    desk.wait_for(lambda: staged_label(day) is not None and staged_label(day).name == "1 staged",
                  "\"1 staged\" in the toolbar")
    desk.wait_for(lambda: text_of(cell(grid(day), 0, EDITED_COLUMN)) == changed, "the changed cell")

    desk.key("ctrl+s")
    desk.wait_for(lambda: staged_label(day) is None, "the staged change to be persisted")
    stored = f"SELECT {EDITED_COLUMN} FROM {SCHEMA}.{TABLE} WHERE id = {key}"
    desk.wait_for(lambda: server.scalar(stored) == changed, f"psql reading \"{changed}\" in row {key}")
    day.state["edited"] = {"id": key, "column": EDITED_COLUMN, "value": changed}


# An existing table of timestamps, which the import step fills and this step edits.
KEPT_TABLE = "kept_readings"


def close_table_tab(day, name):
    """Closes the tab of table `name` of the schema by its close button, which shows on the
    active tab, and waits for it to go."""
    desk = day.desk
    closes_tab = lambda button: button.startswith("Close Tab")

    def close_button():
        tab = find(day.window(), "filler", name, predicate=lambda node: find(node, "push button", closes_tab))
        return find(tab, "push button", closes_tab) if tab is not None else None
    desk.click(desk.wait_for(close_button, f"the close button of the tab of {name}"))
    desk.wait_for(lambda: find(day.window(), "label", f"{SCHEMA}.{name}") is None, "the table's tab to close")


def create_kept_readings(server):
    server.psql(f"SET ROLE {server.role}; "
                f"CREATE TABLE {SCHEMA}.{KEPT_TABLE} (id integer PRIMARY KEY, ts timestamp(0), tz timestamptz)")


# Texts typed into timestamp cells: a zone that timestamp(0) drops before it rounds the tenth of
# a second into the next day, and a seventh digit of a second that the server rounds.
TYPED_TIMES = {"ts": "2024-06-30 23:59:59.9+05", "tz": "2024-01-02 03:04:05.1234567Z"}


def edit_timestamp_cells(day):
    """Texts typed into the timestamp cells of a row are stored as a typed INSERT of the same
    texts stores them; the table's tab is closed again."""
    if day.desk.window_manager:
        return  # nothing here depends on one
    desk, server = day.desk, day.server
    name = day.state.get("kept_readings")
    if name is None:
        # Run without the import step: the table it leaves, with a row.
        name = KEPT_TABLE
        create_kept_readings(server)
        server.psql(f"INSERT INTO shop.{name} (id) VALUES (1)")
        day.refresh_objects()
    desk.click(day.wait_object_row(name))
    day.wait_shown(day.window, "label", f"{SCHEMA}.{name}", "the tab's heading")
    desk.wait_for(lambda: column_texts(grid(day), "id", 1) == ["1"], "the table's first row")
    for column, text in TYPED_TIMES.items():
        desk.double_click(cell(grid(day), 0, column))
        editor = desk.wait_for(lambda: cell_editor(day), f"the editor of the {column} cell")
        desk.key("ctrl+a")
        desk.type(text)
        desk.wait_for(lambda: text_of(editor) == text, f"the editor holding \"{text}\"")
        desk.key("Return")
        desk.wait_for(lambda: grid_has_focus(day), "the editor to close")
    desk.wait_for(lambda: staged_label(day) is not None and staged_label(day).name == "1 staged",
                  "\"1 staged\" in the toolbar")
    desk.key("ctrl+s")
    desk.wait_for(lambda: staged_label(day) is None, "the staged change to be persisted")
    stored = server.psql(f"SELECT ts, tz, '{TYPED_TIMES['ts']}'::timestamp(0), '{TYPED_TIMES['tz']}'::timestamptz "
                         f"FROM shop.{name} WHERE id = 1")
    if stored[0][:2] != stored[0][2:]:
        raise StepFailed(f"the typed cells hold {stored[0][:2]}, a typed INSERT of the same texts {stored[0][2:]}")
    desk.screenshot("timestamps-persisted")

    close_table_tab(day, name)


LONG_TABLE = "long_values"
# A value of each kind the grid cuts (600 bytes, 1,100 digits, 1,503 characters, 2.5 KB of jsonb,
# 5,003 characters), a fraction of a second, and a short row.
LONG_VALUE = "repeat('y', 5000) || 'END'"


def clipboard(desk):
    """What the clipboard holds, read as another program would."""
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desk.env, capture_output=True,
                            timeout=30)
    return result.stdout.decode(errors="replace") if result.returncode == 0 else ""


def copy_cut_values(day):
    """All rows of a table whose cells the grid cuts, copied as SQL INSERT, load with psql into an
    empty copy of the table as the same rows; Copy Cell gives a cut value whole."""
    if day.desk.window_manager:
        return  # nothing here depends on one
    desk, server = day.desk, day.server
    server.psql(f"""
        SET ROLE {server.role};
        CREATE TABLE {SCHEMA}.{LONG_TABLE} (id integer PRIMARY KEY, y text, b bytea, n numeric, t text,
                                            j jsonb, ts timestamptz);
        INSERT INTO {SCHEMA}.{LONG_TABLE} VALUES
            (1, {LONG_VALUE}, decode(repeat('ab', 600), 'hex'), repeat('9', 1100)::numeric,
             repeat('text ', 300) || 'end', (SELECT jsonb_agg(g) FROM generate_series(1000, 1500) g),
             '2024-01-01 00:00:00.5+00'),
            (2, 'y', '\\x01', 1.5, 'it''s', '{{"k": 1}}', '2024-01-02 03:04:05.25+00');
        CREATE TABLE {SCHEMA}.{LONG_TABLE}_loaded (LIKE {SCHEMA}.{LONG_TABLE});
    """)
    day.refresh_objects()
    desk.click(day.wait_object_row(LONG_TABLE))
    day.wait_shown(day.window, "label", f"{SCHEMA}.{LONG_TABLE}", "the tab's heading")
    desk.wait_for(lambda: column_texts(grid(day), "id") == ["1", "2"], "the table's two rows")

    desk.click(cell(grid(day), 0, "id"))
    desk.key("ctrl+a")
    desk.click(cell(grid(day), 0, "id"), button=3)
    desk.choose_from_popup("Copy Rows As")

    # The submenu opened under the pointer; Right gives it the keyboard, as choose_from_popup does.
    desk.focused = None
    desk.key("Right")

    def sql_insert_item():
        focused = desk.focused
        if focused is None or focused.getRoleName() != "menu item":
            return None
        return find(focused.parent, "menu item", "Copy Rows as SQL INSERT")
    desk.click(desk.wait_for(sql_insert_item, "the item \"Copy Rows as SQL INSERT\""))
    copied = desk.wait_for(lambda: (lambda text: text if "END" in text else None)(clipboard(desk)),
                           "the rows as SQL INSERT on the clipboard")
    statement, named = re.subn(r"^INSERT INTO \S+ \(", f"INSERT INTO {SCHEMA}.{LONG_TABLE}_loaded (", copied)
    if named != 1:
        raise StepFailed(f"the clipboard holds no INSERT statement: {copied[:200]!r}")
    loaded = subprocess.run(
        ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p", str(server.port),
         "-U", server.superuser, "-d", server.database],
        input=statement, env=dict(os.environ, PGPASSWORD=server.superpassword, PGCONNECT_TIMEOUT="10"),
        capture_output=True, text=True, timeout=60)
    if loaded.returncode != 0:
        raise StepFailed(f"psql does not load the copied rows: {loaded.stderr.strip()}")
    differing = server.scalar(f"SELECT count(*) FROM {SCHEMA}.{LONG_TABLE} a FULL JOIN {SCHEMA}.{LONG_TABLE}_loaded b "
                              "ON a.id = b.id WHERE ROW(a.*) IS DISTINCT FROM ROW(b.*)")
    if differing != "0":
        raise StepFailed(f"{differing} row(s) of the copy load otherwise than the table holds them")

    desk.click(cell(grid(day), 0, "y"), button=3)
    desk.choose_from_popup("Copy Cell")
    whole = "y" * 5000 + "END"
    desk.wait_for(lambda: clipboard(desk) == whole, "the cell's whole value on the clipboard")
    desk.screenshot("cut-values-copied")

    close_table_tab(day, LONG_TABLE)
    server.psql(f"DROP TABLE {SCHEMA}.{LONG_TABLE}, {SCHEMA}.{LONG_TABLE}_loaded")
