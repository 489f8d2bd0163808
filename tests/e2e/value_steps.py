"""Values edited where they are shown: a table of values that a grid cell shows on one line (line
breaks, tabs, NULL, an empty text, edge spaces) × where they are edited (the table tab's grid, its
Row details, an SQL result's grid) × how (nothing changed, a character typed at the end and Return,
a character typed and the Save key with the editor still open) × what the server then holds, read
byte for byte with psql. The editor opens on the value itself, and nothing the user did not type
changes. One table tab and one SQL tab serve every case."""

import time


import row_detail_steps
import sql_steps
import table_steps
from desktop import StepFailed, find, text_of

SCHEMA, TABLE = table_steps.SCHEMA, "shown_values"
QUALIFIED = f"{SCHEMA}.{TABLE}"
# (what it is, the value); a row's id is its place, from 1.
VALUES = [
    ("one line", "alpha"),
    ("LF", "alpha\nbeta\ngamma"),
    ("CRLF", "a\tb\r\nc\n"),
    ("CR", "one\rtwo"),
    ("trailing LF", "tail\n"),
    ("U+2028", "line\u2028sep"),
    ("tab", "\tin\tout"),
    ("NULL", None),
    ("empty", ""),
    ("spaces", "  lead and trail  "),
]
IDS = list(range(1, len(VALUES) + 1))
AS_STORED = dict(zip(IDS, (value for _, value in VALUES)))
QUERY = f"SELECT id, body FROM {QUALIFIED} ORDER BY id"
# The line breaks a grid cell shows as spaces, CR LF as one.
BREAKS = ["\r\n", "\n", "\v", "\f", "\r", "\x85", "\u2028", "\u2029"]


def literal(value):
    """The value as an SQL literal that reaches the server as it is: ASCII as written, every other
    character escaped."""
    if value is None:
        return "NULL"
    escaped = "".join(c if " " <= c < "\x7f" and c not in "'\\" else f"\\u{ord(c):04x}" for c in value)
    return f"E'{escaped}'"


def put_back_values(server):
    server.psql(f"DELETE FROM {QUALIFIED}; INSERT INTO {QUALIFIED} VALUES "
                + ", ".join(f"({key}, {literal(value)})" for key, value in AS_STORED.items()))


def stored(server):
    """What the server holds in each row, by id: the text read from its UTF-8 bytes, None for NULL."""
    rows = server.psql(f"SELECT id, CASE WHEN body IS NULL THEN 'NULL' "
                       f"ELSE 'x' || encode(convert_to(body, 'UTF8'), 'hex') END FROM {QUALIFIED}")
    return {int(key): None if held == "NULL" else bytes.fromhex(held[1:]).decode() for key, held in rows}


def shown(value):
    """What a grid cell shows of the value: one line."""
    if value is None:
        return "NULL"
    for brk in BREAKS:
        value = value.replace(brk, " ")
    return value


# --- the view a batch of edits works in ------------------------------------------------------------


class View(row_detail_steps.Tab):
    """What a batch of edits reads again and again, found once (a search of the whole window takes
    a tenth of a second or more): the tab's grid, staged count and Row details, and the table tab's
    footer."""

    def __init__(self, day):
        super().__init__(day)
        # The table tab's footer, where a page that loads shows it is busy; none for a result.
        pages = find(day.window(), "push button", "Previous page")
        self.footer = pages.parent if pages is not None else None

    def busy(self):
        return self.footer is not None and find(self.footer, "progress bar", "Busy") is not None

    def body_cell(self, key):
        """Row key's body cell; the grid lists the rows by id."""
        if text_of(table_steps.cell(self.grid, key - 1, "id")) != str(key):
            raise StepFailed(f"the grid's row {key} shows another id")
        return table_steps.cell(self.grid, key - 1, "body")

    def shows_the_values(self):
        return table_steps.column_texts(self.grid, "id") == [str(key) for key in IDS] \
            and table_steps.column_texts(self.grid, "body") == [shown(value) for value in AS_STORED.values()]


def cell_editor(view, key, value):
    """Row key's body cell double-clicked: its editor, holding the value itself ("NULL" for NULL)."""
    desk = view.day.desk
    desk.focused = None
    desk.double_click(view.body_cell(key))
    editor = desk.wait_for(lambda: table_steps.cell_editor(view.day, view.grid), f"the editor of row {key}'s body")
    start = "NULL" if value is None else value
    desk.wait_for(lambda: text_of(editor) == start, f"the editor holding {start!r}")
    return editor


def detail_field(view, key, value):
    """Row key's body field in Row details, with the keyboard: it holds the value itself (nothing
    for NULL)."""
    view.select_row(key)
    field = view.field("body")
    start = "" if value is None else value
    view.day.desk.wait_for(lambda: text_of(field) == start, f"Row details' body holding {start!r}")
    return field


def open_details(day):
    day.desk.click(day.button(day.window, "Row details (Space)"))
    day.wait_shown(day.window, "label", "No Row Selected", "Row details")


def open_sql_tab(day):
    desk = day.desk
    desk.key("ctrl+t")
    editor = desk.wait_for(lambda: find(day.window(), "text", "SQL editor"), "a new SQL tab")
    desk.type(QUERY)
    desk.wait_for(lambda: text_of(editor) == QUERY, "the query typed")


def reload_table(day):
    """The table tab's page read again: a view of what the server holds."""
    day.desk.click(day.button(day.window, "Reload table"))
    view = View(day)
    day.desk.wait_for(view.shows_the_values, "the table's values as the server holds them")
    return view


def run_query(day):
    """The SQL tab's query run again: a view of what the server holds."""
    desk = day.desk
    desk.click(day.wait_shown(day.window, "text", "SQL editor", "the SQL tab"))
    desk.key("ctrl+Return")
    desk.wait_for(lambda: sql_steps.fetched_count(day), "the result's rows")
    view = View(day)
    desk.wait_for(view.shows_the_values, "the result's values as the server holds them")
    return view


# (where, what it needs shown first, how a row's editor is opened, how the server's rows are shown
# again)
EDITORS = [
    ("the table tab's grid", None, cell_editor, reload_table),
    ("Row details", open_details, detail_field, reload_table),
    ("the SQL result's grid", open_sql_tab, cell_editor, run_query),
]


def untouched(view, editor, key):
    view.day.desk.key("Return")
    return None


def appended(view, editor, key):
    """A character typed at the end, then Return: staged, with the rows before it."""
    view.day.desk.key("End", "X", "Return")
    view.day.desk.wait_for(lambda: view.staged() == key, f"\"{key} staged\"")
    return "X"


def handed_over(view, editor, key):
    """A character typed, then the Save key with the editor open: what it holds is staged first,
    then saved."""
    desk = view.day.desk
    desk.key("End", "Q")
    desk.wait_for(lambda: text_of(editor).endswith("Q"), "the Q typed")
    desk.key("ctrl+s")
    # On the server, and the rows shown again as saved (a table tab reads its page again).
    desk.wait_for(lambda: (stored(view.day.server)[key] or "").endswith("Q") and view.staged() == 0
                  and not view.busy(), f"row {key} saved and shown again")
    return "Q"


# (how, what it does to a row's open editor, returning what it typed; whether the rows are saved
# with the Save key once all are edited)
EDITS = [
    ("nothing changed", untouched, False),
    ("a character typed at the end, then Return", appended, True),
    ("a character typed, then the Save key with the editor open", handed_over, False),
]


def every_value(day):
    """Each value × where it is edited × how: the server holds each value exactly as it was, with
    only the character typed added."""
    desk, server = day.desk, day.server
    server.psql(f"SET ROLE {server.role}; CREATE TABLE {QUALIFIED} (id integer PRIMARY KEY, body text)")
    put_back_values(server)
    table_steps.open_made_table(day, TABLE)
    # In the order of the key, which a save keeps.
    grid = table_steps.grid(day)
    desk.click(grid.queryTable().getColumnHeader(table_steps.column_of(grid, "id")))
    desk.wait_for(View(day).shows_the_values, "the rows in the order of the key")
    for place, prepare, open_editor, show_again in EDITORS:
        if prepare:
            prepare(day)
        view = show_again(day)
        for how, edit, save in EDITS:
            case = f"{place}, {how}"
            started = time.monotonic()
            expected = {}
            try:
                for key, value in AS_STORED.items():
                    editor = open_editor(view, key, value)
                    typed = edit(view, editor, key)
                    # A grid's editor shows "NULL" for NULL; Row details an empty field.
                    start = ("" if open_editor is detail_field else "NULL") if value is None else value
                    expected[key] = value if typed is None else start + typed
                if save:
                    desk.key("ctrl+s")
                    desk.wait_for(lambda: view.staged() == 0, "nothing staged after the save")
                desk.wait_for(lambda: stored(server) == expected, "psql reading every value as expected", timeout=10)
            except StepFailed as error:
                held = stored(server)
                wrong = {key: (held.get(key), expected.get(key)) for key in IDS if held.get(key) != expected.get(key)}
                raise StepFailed(f"{case}: {error}; (held, expected) by id: {wrong}") from error
            print(f"  {time.monotonic() - started:4.1f} s  {case}: {len(VALUES)} values as expected", flush=True)
            if expected != AS_STORED:
                put_back_values(server)
                view = show_again(day)

    # The next steps start without these tabs; nothing is staged in them.
    desk.key("ctrl+w", "ctrl+w")
    desk.wait_for(lambda: find(day.window(), "label", QUALIFIED) is None
                  and find(day.window(), "text", "SQL editor") is None, "the step's tabs closed")
    server.psql(f"DROP TABLE {QUALIFIED}")


STEPS = [
    ("values", every_value),
]
