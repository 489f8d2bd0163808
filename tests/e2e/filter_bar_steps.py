"""The filter bar shows the filter the table tab applies: after column filters and a raw WHERE text
are applied together or apart, cleared, and applied again with nothing typed, the bar's rows and
its raw WHERE field say what the grid is filtered by (the raw field once showed the text applied
before, so that Apply brought a cleared text back or dropped an applied one). A draft the user has
not applied stays as typed across Reload and a page; Filter by This Value replaces it with the
filter it applies; the bar shown again after a tab switch, and after the program is quit and
started again with the session restored, shows the applied filter.

One table of steps on a table of the steps' own, each followed by what the bar's rows and raw
field show and the ids the grid shows, checked against psql. The restart is the last step."""

import sql_steps
import table_steps
from desktop import StepFailed, centre, find, find_all, text_of
from second_start import quit_program

TABLE = "filter_bar"
ROWS = 700  # more than a page under the filters of the page step
RAW_WHERE = "Raw WHERE (ANDed with the filters above)"
SHOWN_IDS = 5  # ids read from the top of the grid


class Model:
    """The filter the tab applies, what the bar shows, and the page: a filter is a list of rows
    (column, operator, value) and a raw text."""

    def __init__(self, page_size):
        self.page_size = page_size
        self.applied = ([], "")
        self.shown = ([], "")
        self.page = 0

    def apply(self, rows, raw):
        """The bar's draft applied: the tab's first page, filtered by it, and the bar showing it."""
        self.applied = self.shown = (list(rows), raw)
        self.page = 0


def model(day):
    return day.state["filter_bar"]


# --- what the filter bar shows --------------------------------------------------------------------


def raw_field(day):
    return find(day.window(), "text", predicate=lambda node: node.description == RAW_WHERE)


def predicate_rows(day):
    """The bar's rows, top to bottom: each its value field and its column and operator choosers
    (a chooser is named by its choice)."""
    shown = []
    for value in sorted(find_all(day.window(), "text", "value"), key=lambda field: centre(field)[1]):
        column, op = sorted(find_all(value.parent, "combo box"), key=lambda combo: centre(combo)[0])
        shown.append({"column": column, "op": op, "value": value})
    return shown


def bar_shows(day):
    """(rows as (column, operator, value), raw text), or None while the bar is closed."""
    field = raw_field(day)
    if field is None:
        return None
    rows = [(row["column"].name, row["op"].name, text_of(row["value"])) for row in predicate_rows(day)]
    return rows, text_of(field)


def where_clause(applied):
    rows, raw = applied
    conditions = [f"{column} {op} '{value}'" for column, op, value in rows]
    if raw.strip():
        conditions.append(f"({raw})")
    return f" WHERE {' AND '.join(conditions)}" if conditions else ""


def expect_shown(day, bar=True):
    """The bar (when open) shows the model's rows and raw text, and the grid the page psql reads
    under the applied filter: the first ids and the footer's range."""
    desk, server, state = day.desk, day.server, model(day)
    if bar:
        desk.wait_for(lambda: bar_shows(day) == state.shown, f"the filter bar showing {state.shown}")
    elif raw_field(day) is not None:
        raise StepFailed("the filter bar is open")
    offset = state.page * state.page_size
    page = f"SELECT id FROM {table_steps.SCHEMA}.{TABLE}{where_clause(state.applied)} ORDER BY id"
    ids = [row[0] for row in server.psql(f"{page} LIMIT {SHOWN_IDS} OFFSET {offset}")]
    count = int(server.scalar(f"SELECT count(*) FROM ({page} LIMIT {state.page_size} OFFSET {offset}) AS page"))
    if not ids:
        raise StepFailed(f"psql reads no rows on page {state.page + 1} under {state.applied}")
    range_shown = f"{offset + 1}\u2013{offset + count} of "
    desk.wait_for(lambda: table_steps.footer_text(day).startswith(range_shown)
                  and table_steps.column_texts(table_steps.grid(day), "id", SHOWN_IDS) == ids,
                  f"the grid showing \"{range_shown}…\" from ids {ids}, as psql reads them")


# --- what the user does in the bar ----------------------------------------------------------------


def choose(day, combo, item):
    desk = day.desk
    desk.click(combo)
    desk.click(desk.wait_for(lambda: find(combo, "list item", item, into_rows=True), f"\"{item}\" in the open list"))
    desk.wait_for(lambda: combo.name == item, f"the chooser showing \"{item}\"")


def add_row(day, op, value):
    """Add Filter, on the first column (the id), with this operator and value."""
    before = len(predicate_rows(day))
    day.desk.click(day.button(day.window, "Add Filter"))
    row = day.desk.wait_for(lambda: predicate_rows(day)[before] if len(predicate_rows(day)) > before else None,
                            "the added filter row")
    if row["op"].name != op:
        choose(day, row["op"], op)
    sql_steps.put_text(day, row["value"], value)


def set_value(day, index, value):
    sql_steps.put_text(day, predicate_rows(day)[index]["value"], value)


def set_raw(day, text):
    sql_steps.put_text(day, raw_field(day), text)


def click(name):
    return lambda day: day.desk.click(day.button(day.window, name))


def open_bar(day):
    click("Filter rows")(day)
    day.desk.wait_for(lambda: raw_field(day), "the filter bar")


# --- the steps ------------------------------------------------------------------------------------


def open_table(day):
    """The steps' own table, in the order of its key, with the filter bar open and empty."""
    desk, server = day.desk, day.server
    server.psql(f"SET ROLE {server.role}; "
                f"CREATE TABLE {table_steps.SCHEMA}.{TABLE} (id integer PRIMARY KEY); "
                f"INSERT INTO {table_steps.SCHEMA}.{TABLE} SELECT generate_series(1, {ROWS})")
    first = table_steps.open_made_table(day, TABLE)
    grid = table_steps.grid(day)
    desk.click(grid.queryTable().getColumnHeader(table_steps.column_of(grid, "id")))
    day.state["filter_bar"] = Model(int(first.group(2)))
    open_bar(day)
    expect_shown(day)


def together(day):
    add_row(day, "=", "3")
    set_raw(day, "id < 10")
    click("Apply")(day)
    model(day).apply([("id", "=", "3")], "id < 10")


def clear(day):
    click("Clear")(day)
    model(day).apply([], "")


def apply_nothing_typed(day):
    click("Apply")(day)
    model(day).apply([], "")


def raw_apart(day):
    set_raw(day, "id > 100")
    day.desk.key("Return")
    model(day).apply([], "id > 100")


def column_apart(day):
    add_row(day, "<>", "101")
    day.desk.key("Return")
    model(day).apply([("id", "<>", "101")], "id > 100")


def draft(day, value, raw):
    """Edits the bar without applying: the first row's value and the raw text."""
    set_value(day, 0, value)
    set_raw(day, raw)
    state = model(day)
    rows = state.shown[0]
    column, op, _ = rows[0]
    state.shown = ([(column, op, value), *rows[1:]], raw)


def reload(day):
    draft(day, "102", "id > 200")
    click("Reload table")(day)


def next_page(day):
    click("Next page")(day)
    model(day).page += 1


def filter_by_value(day):
    """Filter by This Value on the first row's id, over the unapplied draft: the bar shows the
    filter it applies, the rows and the raw text the tab had."""
    desk, state = day.desk, model(day)
    cell = table_steps.cell(table_steps.grid(day), 0, "id")
    value = text_of(cell)
    desk.click(cell, button=3)
    desk.choose_from_popup("Filter by This Value")
    rows, raw = state.applied
    state.apply([*rows, ("id", "=", value)], raw)


def tab_switch(day):
    """An unapplied raw text, then another tab and back: the tab shows its bar closed, and opened
    again it shows the applied filter."""
    desk = day.desk
    set_raw(day, "id > 600")
    desk.key("ctrl+t")
    day.wait_shown(day.window, "text", "SQL editor", "a new SQL tab")
    desk.key("ctrl+1")
    day.wait_shown(day.window, "label", f"{table_steps.SCHEMA}.{TABLE}", "the table's tab again")
    state = model(day)
    state.shown = state.applied
    expect_shown(day, bar=False)
    open_bar(day)


def restart(day):
    """Quit and start again: the tab comes back with its filter, and its bar shows it."""
    desk = day.desk
    quit_program(desk)
    desk.start_program()
    desk.click(day.connection_row())
    desk.click(day.tab(lambda title: title == TABLE, "the table's tab, restored"))
    day.wait_shown(day.window, "label", f"{table_steps.SCHEMA}.{TABLE}", "the table's tab")
    expect_shown(day, bar=False)
    open_bar(day)


def checked(act):
    """The step, then what the bar and the grid show."""
    def step(day):
        act(day)
        expect_shown(day)
    return step


STEPS = [
    ("filter-bar-open", open_table),
    *((name, checked(act)) for name, act in [
        ("filter-bar-together", together),
        ("filter-bar-clear", clear),
        ("filter-bar-apply-nothing", apply_nothing_typed),
        ("filter-bar-raw-apart", raw_apart),
        ("filter-bar-column-apart", column_apart),
        ("filter-bar-reload", reload),
        ("filter-bar-page", next_page),
        ("filter-bar-by-value", filter_by_value),
        ("filter-bar-tab-switch", tab_switch),
        ("filter-bar-restart", restart),
    ]),
]
