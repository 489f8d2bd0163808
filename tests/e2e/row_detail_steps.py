"""Typing in Row details, and giving it up: the keys that end typing in a field (Escape, Return,
Tab, leaving it) in the one-line field of an integer and in the JSON editor, with a text the column
takes and one it refuses (letters for the integer; anything on a row staged for deletion) × what is
staged, the note under the field and its text. Then a refused text holding the actions that take
what is typed (Quick Open, the Quit key, the object browser's Export…) until Escape gives it up,
after which the same keys work."""


import runner
import sql_steps
import table_steps
import typed_values
from desktop import StepFailed, find, has_focus, is_showing, text_of

SCHEMA, TABLE = table_steps.SCHEMA, "row_keys"
QUALIFIED = f"{SCHEMA}.{TABLE}"
ROW = 2
# What Row details shows of row 2, by column.
SHOWN = {"qty": "20", "doc": '{"k": 2}'}
NOTE = typed_values.NOTE
QUICK_OPEN_FIELD = "Open table, view, function or saved query\u2026"
QUIT_QUESTION = typed_values.QUIT_QUESTION


# --- finding things once: a search of the whole window takes a tenth of a second or more ----------


def staged_controls(day):
    """The row of controls where the staged count shows: the table tab's toolbar, or an SQL
    result's footer."""
    def probe():
        reload = find(day.window(), "push button", "Reload table")
        if reload is not None:
            return reload.parent
        fetched = find(day.window(), "label", lambda name: sql_steps.FETCHED.match(name or "") is not None)
        return fetched.parent if fetched is not None else None
    return day.desk.wait_for(probe, "the row where the staged count shows")


def staged_in(controls):
    label = find(controls, "label", lambda name: typed_values.STAGED.fullmatch(name or "") is not None)
    return int(typed_values.STAGED.fullmatch(label.name).group(1)) if label is not None else 0


def details_panel(day):
    """Row details' panel, once it shows a row: the parent of its search field's box."""
    return day.wait_shown(day.window, "text", "Search columns", "Row details showing a row").parent.parent


def panel_field(panel, column):
    """The field of a column in Row details' panel: the text beside the column's name."""
    name = find(panel, "label", column)
    return find(name.parent, "text") if name is not None else None


def note_of(accessible):
    note = typed_values.note_beside(accessible)
    return note.name if note is not None else None


# --- the table tab and its Row details -------------------------------------------------------------


class Tab:
    """A tab's grid, the row of controls where its staged count shows (the table tab's toolbar or a
    result's footer) and Row details' panel once a row is selected, found once while the tab's view
    lives."""

    def __init__(self, day):
        self.day = day
        self.grid = table_steps.grid(day)
        self.controls = staged_controls(day)
        self.panel = None

    def staged(self):
        return staged_in(self.controls)

    def select_row(self, key):
        """Row key selected in the grid, and shown in Row details."""
        desk = self.day.desk
        desk.click(table_steps.cell(self.grid, key - 1, "id"))
        if self.panel is None:
            self.panel = details_panel(self.day)
        desk.wait_for(lambda: text_of(panel_field(self.panel, "id")) == str(key), f"Row details showing row {key}")

    def field(self, column):
        desk = self.day.desk
        found = desk.wait_for(lambda: panel_field(self.panel, column), f"Row details' {column}")
        if not has_focus(found):
            desk.click(found)
            desk.wait_for(lambda: has_focus(found), f"Row details' {column} having the keyboard")
        return found

    def discard(self):
        desk = self.day.desk
        if self.staged():
            desk.click(find(self.controls, "push button", lambda name: (name or "").startswith("Discard staged edits")))
            desk.wait_for(lambda: self.staged() == 0, "nothing staged")

    def expect(self, found, column, *, text, note=None, count, focused=None):
        """The field's text, its note (how it begins; None for none), the staged count, and
        whether the field has the keyboard."""
        desk = self.day.desk
        desk.wait_for(lambda: text_of(found) == text, f"{column} holding {text!r}")
        if note is None:
            desk.wait_for(lambda: note_of(found) is None, "no note under the field")
        else:
            said = desk.wait_for(lambda: note_of(found), "the note under the field")
            if not said.startswith(NOTE + note):
                raise StepFailed(f"the note says {said!r}, not {NOTE + note!r}…")
        desk.wait_for(lambda: self.staged() == count, f"\"{count} staged\"")
        if focused is not None and has_focus(found) != focused:
            raise StepFailed(f"the field {'lost' if focused else 'kept'} the keyboard")


def open_table(day):
    """The steps' table (three rows; qty an integer, doc a jsonb) in its tab, in the order of its
    key, with Row details shown."""
    desk, server = day.desk, day.server
    server.psql(f"SET ROLE {server.role}; "
                f"CREATE TABLE {QUALIFIED} (id integer PRIMARY KEY, qty integer, doc jsonb); "
                f"INSERT INTO {QUALIFIED} SELECT i, 10 * i, jsonb_build_object('k', i) FROM generate_series(1, 3) i")
    table_steps.open_made_table(day, TABLE)
    grid = table_steps.grid(day)
    desk.click(grid.queryTable().getColumnHeader(table_steps.column_of(grid, "id")))
    desk.wait_for(lambda: table_steps.column_texts(grid, "id") == ["1", "2", "3"], "the rows in the order of the key")
    desk.click(day.button(day.window, "Row details (Space)"))
    day.wait_shown(day.window, "label", "No Row Selected", "Row details")
    return Tab(day)


# --- the keys --------------------------------------------------------------------------------------


# (column, what is typed, how its refusal begins; None for a text the column takes)
FIELDS = [
    ("qty", "77", None),
    ("qty", "abc", '"abc" is not a valid integer'),
    ("doc", '{"v": 7}', None),
    ("doc", '{"v": 7}', "row is staged for delete"),
]


def press(key):
    return lambda day: day.desk.key(key)


def leave(day):
    day.desk.click(day.wait_shown(day.window, "text", "Search columns"))


KEYS = [("Escape", press("Escape")), ("Return", press("Return")), ("Tab", press("Tab")), ("leaving", leave)]


def run_case(tab, column, typed, refusal, key, act):
    desk = tab.day.desk
    base = tab.staged()
    found = tab.field(column)
    typed_values.type_into(tab.day, found, typed)
    act(tab.day)
    shown = SHOWN[column]
    if key == "Escape":
        # The row's value back, nothing handed over, no note; a second Escape finds nothing more
        # to do and reaches nothing behind the field.
        tab.expect(found, column, text=shown, count=base, focused=True)
        desk.key("Escape")
        tab.expect(found, column, text=shown, count=base, focused=True)
        if not is_showing(found) or not is_showing(tab.grid):
            raise StepFailed("Escape closed something behind the field")
        return
    if column == "doc" and key in ("Return", "Tab"):
        # The JSON editor's own characters: nothing handed over, the keyboard stays.
        tab.expect(found, column, text=typed + ("\n" if key == "Return" else "\t"), count=base, focused=True)
    elif refusal:
        tab.expect(found, column, text=typed, note=refusal, count=base)
        if key == "Return":
            # Typed on, the note goes; Return again says why about the text as it is now.
            desk.key("End", "d")
            tab.expect(found, column, text=typed + "d", count=base)
            desk.key("Return")
            tab.expect(found, column, text=typed + "d", note=f'"{typed}d"', count=base)
    else:
        tab.expect(found, column, text=typed, count=base + 1)
        tab.discard()
        return
    # Done with it: Escape gives it up.
    tab.field(column)
    desk.key("Escape")
    tab.expect(found, column, text=shown, count=base, focused=True)


def row_detail_keys(day):
    """Each field kind × a valid and a refused text × the key that ends the typing."""
    desk = day.desk
    tab = open_table(day)
    for column, typed, refusal in FIELDS:
        if refusal and column == "doc":
            # Staged for deletion, the row refuses every value.
            tab.select_row(ROW)
            day.menu_item("Table", "Delete / Unstage Rows")
            desk.wait_for(lambda: tab.staged() == 1, "the row staged for deletion")
            desk.focus_main_window()
        tab.select_row(ROW)
        runner.run_cases([(f"{key} in {column} with {'a refused' if refusal else 'a valid'} text", (key, act))
                          for key, act in KEYS],
                         lambda case: run_case(tab, column, typed, refusal, *case))
        tab.discard()
    day.state["row_keys_tab"] = tab


# --- a refused text holds the actions, until Escape ----------------------------------------------


def quick_open_orders(day):
    desk = day.desk
    desk.key("ctrl+p")
    search = day.wait_shown(day.window, "text", QUICK_OPEN_FIELD, "the quick-open panel")
    desk.wait_for(lambda: has_focus(search), "the quick-open field having the keyboard")
    desk.type("orders")
    desk.wait_for(lambda: find(day.window(), "list item", lambda name: "orders" in (name or ""), into_rows=True),
                  "orders offered")
    desk.key("Return")
    desk.wait_for(lambda: not is_showing(search), "the quick-open panel closed")


def orders_opened(day):
    desk = day.desk
    desk.wait_for(lambda: find(day.window(), "label", f"{SCHEMA}.orders") is not None, "the orders tab")
    desk.key("ctrl+w")
    desk.wait_for(lambda: find(day.window(), "label", QUALIFIED) is not None, "the table's tab again")


def export_from_browser(day):
    desk = day.desk
    desk.click(day.wait_object_row(TABLE), button=3)
    desk.choose_from_popup("Export\u2026")


def export_sheet_opened(day):
    desk = day.desk
    title = f"Export {QUALIFIED}"
    sheet = lambda: desk.dialog(title)
    desk.wait_for(sheet, f"the \"{title}\" sheet")
    desk.click(day.button(sheet, "Cancel"))
    desk.wait_for(lambda: sheet() is None, "the sheet closed")
    desk.focus_main_window()


def quit_asked(day):
    day.desk.wait_for(lambda: day.desk.dialog(QUIT_QUESTION), f"the question \"{QUIT_QUESTION}\"")
    typed_values.answer(day, QUIT_QUESTION, "Cancel")


# (name, the action, what it does once nothing refused is typed)
HELD = [
    ("Quick Open", quick_open_orders, orders_opened),
    ("the Quit key", press("ctrl+q"), quit_asked),
    ("the object browser's Export…", export_from_browser, export_sheet_opened),
]


def refused_until_escape(day):
    """Letters in the integer, with a change staged in another row: each action is held, asking
    and opening nothing, with the text and its note in sight and the keyboard back in the field;
    Escape gives the text up, and each action then runs."""
    desk, server = day.desk, day.server
    tab = day.state.pop("row_keys_tab", None) or open_table(day)
    tab.select_row(1)
    typed_values.type_into(day, tab.field("qty"), "11")
    desk.key("Return")
    desk.wait_for(lambda: tab.staged() == 1, "\"1 staged\"")
    tab.select_row(ROW)
    found = tab.field("qty")
    typed_values.type_into(day, found, typed_values.REFUSED)
    for name, act, _ in HELD:
        try:
            act(day)
            typed_values.expect_held(day, found)
            if find(day.window(), "label", f"{SCHEMA}.orders") is not None or tab.staged() != 1:
                raise StepFailed(f"the orders tab opened, or \"{tab.staged()} staged\", not 1")
        except Exception as error:
            raise StepFailed(f"{name}, held: {error}") from error
    desk.key("Escape")
    tab.expect(found, "qty", text=SHOWN["qty"], count=1, focused=True)
    for name, act, works in HELD:
        try:
            act(day)
            works(day)
        except Exception as error:
            raise StepFailed(f"{name}, after Escape: {error}") from error
    # The tab's view was made again when the orders tab went; it stages what it did.
    tab = Tab(day)
    if tab.staged() != 1:
        raise StepFailed(f"\"{tab.staged()} staged\" at the end, not 1")
    tab.discard()
    desk.key("ctrl+w")
    desk.wait_for(lambda: find(day.window(), "label", QUALIFIED) is None, "the table's tab closed")
    server.psql(f"DROP TABLE {QUALIFIED}")


STEPS = [
    ("row-details-keys", row_detail_keys),
    ("refused-until-escape", refused_until_escape),
]
