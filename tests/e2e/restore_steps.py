"""The end of the day: a production restore of a backup and of a script the user wrote, and the
next start finding the tabs again."""

import os

import sql_steps
import table_steps

from desktop import StepFailed, find, is_checked, text_of

# The user's own psql settings, which a restore must not follow: a script run under them would
# never be committed, and its failed statements would not be echoed.
PSQLRC = "\\set AUTOCOMMIT off\n\\set ECHO none\n"


def prepare(desk):
    """Before the program first starts: the psqlrc in the HOME it runs with."""
    with open(os.path.join(desk.home, ".psqlrc"), "w") as psqlrc:
        psqlrc.write(PSQLRC)


def tag_production(day):
    desk = day.desk
    desk.click(day.connection_row(), button=3)
    desk.choose_from_popup("Edit…")
    sheet = lambda: desk.dialog("Edit Connection")
    desk.wait_for(sheet, "the \"Edit Connection\" sheet")
    desk.click(day.wait_shown(sheet, "check box", "Environment: PROD"))
    desk.click(day.button(sheet, "Save"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    stored = os.path.join(desk.data_dir, "connections.json")
    desk.wait_for(lambda: "production" in open(stored).read(), "the production tag in connections.json")


def restore(day):
    desk, server = day.desk, day.server
    tag_production(day)
    imported = day.state["imported_table"]
    qualified = f"{imported['schema']}.{imported['name']}"
    day.menu_item("Database", "Restore Database…")
    sheet = lambda: desk.window(lambda w: w.name.startswith("Restore into"))
    desk.wait_for(sheet, "the restore sheet")
    desk.click(day.button(sheet, "Choose Dump…"))
    day.choose_file(day.state["backup_file"])
    name = os.path.basename(day.state["backup_file"])
    desk.wait_for(lambda: find(sheet(), None, lambda n: name in n), "the dump's name in the sheet")
    # The dump's kind is read after its name shows, and its line moves the boxes below it.
    day.wait_shown(sheet, None, lambda n: "Custom-format dump" in n, "the dump read as a custom archive")
    clean = day.wait_shown(sheet, "check box", "Drop before recreate (--clean --if-exists)")
    desk.click(clean)
    desk.wait_for(lambda: is_checked(clean), "the box checked")
    # Custom flags that would restore into another database are refused before anything runs.
    flags = day.wait_shown(sheet, "text", "Custom flags")
    desk.click(flags)
    desk.paste("-Od postgres")
    desk.wait_for(lambda: text_of(flags) == "-Od postgres", "the custom flags typed")
    desk.click(day.button(sheet, "Continue…"))
    day.wait_shown(sheet, "label", "Custom flag \"-Od\" is refused: -d chooses the database in place of the sheet's.")
    if server.scalar("SELECT to_regnamespace('shop') IS NOT NULL", database="postgres") != "f":
        raise StepFailed("the refused flags restored into postgres")
    desk.click(day.button(sheet, "Back"))
    flags = day.wait_shown(sheet, "text", "Custom flags")
    desk.click(flags)
    desk.key("ctrl+a", "BackSpace")
    desk.wait_for(lambda: text_of(flags) == "", "the custom flags emptied")
    desk.click(day.button(sheet, "Continue…"))
    command = day.wait_shown(sheet, "text", "Command", "the command to review")
    if server.password in text_of(command):
        raise StepFailed("the review command holds the password")

    question = lambda: desk.window(lambda w: find(w, "push button", "Restore") is not None
                                   and find(w, "label", "Restore into a production database?") is not None)
    # Cancel runs nothing.
    desk.click(day.button(sheet, "Run"))
    desk.wait_for(question, "the production question")
    desk.click(day.button(question, "Cancel"))
    desk.wait_for(lambda: question() is None, "the question to close")
    day.button(sheet, "Run")
    if find(sheet(), "label", "Restore complete."):
        raise StepFailed("Cancel ran the restore")
    if server.scalar(f"SELECT to_regclass('{qualified}') IS NOT NULL") != "f":
        raise StepFailed("the table came back without a restore")

    desk.click(day.button(sheet, "Run"))
    desk.wait_for(question, "the production question")
    desk.click(day.button(question, "Restore"))
    desk.wait_for(lambda: find(sheet(), "label", "Restore complete."), "\"Restore complete.\"", timeout=120)
    rows = int(server.scalar(f"SELECT count(*) FROM {qualified}"))
    if rows != imported["rows"]:
        raise StepFailed(f"the restored table has {rows} rows, not {imported['rows']}")
    edited = day.state["edited"]
    value = server.scalar(f"SELECT {edited['column']} FROM shop.orders WHERE id = {edited['id']}")
    if value != edited["value"]:
        raise StepFailed(f"the edited value is {value!r} after the restore, not {edited['value']!r}")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the restore sheet to close")
    restore_script(day)
    # The day without a window manager only: nothing of it depends on one.
    if desk.window_manager is None:
        restore_in_another_encoding(day)


def restore_script(day):
    """A plain script that includes a second one, whose statements fail, restored past its errors
    on a server that writes its messages in German, with the psqlrc of prepare() in the HOME. The
    script echoes all it reads, so psql echoes no failed statement after its error. Run as one
    transaction first (without a window manager), which its errors roll back, then statement by
    statement."""
    desk, server = day.desk, day.server
    included = os.path.join(day.work_dir, "deliveries-more.sql")
    with open(included, "w") as part:
        part.write("INSERT INTO shop.deliveries VALUES (2, 'Porto again');\n"
                   "CREATE TABLE shop.orders (id integer);\n"
                   "INSERT INTO shop.deliveries VALUES (3, 'Braga');\n")
    script = os.path.join(day.work_dir, "deliveries.sql")
    with open(script, "w") as main:
        main.write("\\set ECHO all\n"
                   "CREATE TABLE shop.deliveries (id integer PRIMARY KEY, place text NOT NULL);\n"
                   "INSERT INTO shop.deliveries VALUES (1, 'Lisbon'), (2, 'Porto');\n"
                   f"\\i '{included}'\n")
    server.psql(f"ALTER DATABASE {server.database} SET lc_messages = 'de_DE.UTF-8'", database="postgres")
    try:
        # In one transaction the first failed statement aborts it: the two after it fail too.
        # Nothing of it depends on a window manager, so only the day without one runs it.
        if desk.window_manager is None:
            outcome = "Restore finished with 3 errors. Nothing was restored: the transaction was rolled back."
            restore_script_once(day, script, single_transaction=True, outcome=outcome)
            if server.scalar("SELECT to_regclass('shop.deliveries') IS NULL") != "t":
                raise StepFailed("the script run as one transaction left shop.deliveries behind")
        restore_script_once(day, script, single_transaction=False, outcome="Restore finished with 2 errors.")
        places = [row[0] for row in server.psql("SELECT place FROM shop.deliveries ORDER BY id")]
        if places != ["Lisbon", "Porto", "Braga"]:
            raise StepFailed(f"the script left {places} in shop.deliveries, not Lisbon, Porto and Braga")
    finally:
        server.psql(f"ALTER DATABASE {server.database} RESET lc_messages", database="postgres")


def restore_in_another_encoding(day):
    """A WIN1251 database whose server speaks Russian, chosen in the database picker: psql writes
    the server's messages in WIN1251, and the script echoes nothing, so only those messages tell
    its two failed statements. The log shows them in Russian. Then back to the day's database."""
    desk, server = day.desk, day.server
    database = server.create_database("win1251", "ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' "
                                      "TEMPLATE template0")
    server.psql(f"ALTER DATABASE {database} SET lc_messages = 'ru_RU.UTF-8'", database="postgres")
    server.psql(f"SET ROLE {server.role}; CREATE TABLE keyed (id integer PRIMARY KEY); "
                "INSERT INTO keyed VALUES (1);", database=database)
    script = os.path.join(day.work_dir, "keyed.sql")
    with open(script, "w") as main:
        main.write("\\set ECHO none\n"
                   "INSERT INTO keyed VALUES (1);\n"
                   "INSERT INTO keyed VALUES (1);\n"
                   "CREATE TABLE restored AS SELECT 1 AS one;\n")
    choose_database(day, database)
    restore_script_once(day, script, single_transaction=False, outcome="Restore finished with 2 errors.",
                        log_holds="ОШИБКА:  23505: повторяющееся значение ключа", database=database)
    if server.scalar("SELECT to_regclass('restored') IS NOT NULL", database=database) != "t":
        raise StepFailed(f"the script was not restored into {database}")
    choose_database(day, server.database)
    desk.wait_for(lambda: day.object_row("shop"), "the day's database in the object browser")


def choose_database(day, name):
    """Chooses a database in the picker, as a user does; one made since the list was read is
    listed once the objects are refreshed."""
    desk = day.desk

    def listed():
        desk.click(day.wait_shown(day.window, None, "Switch database", "the database picker"))
        desk.focused = None
        desk.key("Down")
        first = desk.wait_for(lambda: desk.focused if desk.focused is not None
                              and desk.focused.getRoleName() == "menu item" else None, "the picker's list")
        item = find(first.parent, "menu item", name)
        if item is None:
            desk.key("Escape")
            desk.click(day.button(day.window, "Refresh objects"))
        return item
    desk.click(desk.wait_for(listed, f"\"{name}\" in the database picker"))


def restore_script_once(day, script, single_transaction, outcome, log_holds=None, database=None):
    desk = day.desk
    day.menu_item("Database", "Restore Database…")
    sheet = lambda: desk.window(lambda w: w.name.startswith("Restore into"))
    desk.wait_for(sheet, "the restore sheet")
    if database is not None and sheet().name != f"Restore into {database}":
        raise StepFailed(f"the sheet is \"{sheet().name}\", not the restore into {database}")
    desk.click(day.button(sheet, "Choose Dump…"))
    day.choose_file(script)
    day.wait_shown(sheet, None, lambda n: "Plain SQL dump" in n, "the script read as a plain SQL dump")
    stop = day.wait_shown(sheet, "check box", "Stop on first error")
    desk.click(stop)
    desk.wait_for(lambda: not is_checked(stop), "\"Stop on first error\" unchecked")
    if single_transaction:
        single = day.wait_shown(sheet, "check box", "Single transaction (--single-transaction)")
        desk.click(single)
        desk.wait_for(lambda: is_checked(single), "\"Single transaction\" checked")
    desk.click(day.button(sheet, "Continue…"))
    command = day.wait_shown(sheet, "text", "Command", "the command to review")
    desk.wait_for(lambda: " -X " in text_of(command), "psql's -X in the command to review")
    question = lambda: desk.window(lambda w: find(w, "push button", "Restore") is not None
                                   and find(w, "label", "Restore into a production database?") is not None)
    desk.click(day.button(sheet, "Run"))
    desk.wait_for(question, "the production question")
    desk.click(day.button(question, "Restore"))
    shown = desk.wait_for(lambda: find(sheet(), "label", lambda n: n == "Restore complete." or n.startswith(
        "Restore finished with") or " exited with status " in n), "the restore's outcome", timeout=120)
    if shown.name != outcome:
        raise StepFailed(f"the restore ended with \"{shown.name}\", not \"{outcome}\"")
    if log_holds is not None:
        desk.wait_for(lambda: log_holds in text_of(day.wait_shown(sheet, "text", "Tool output")),
                      f"\"{log_holds}\" in the tool's output")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the restore sheet to close")


def restart(day):
    desk, server = day.desk, day.server
    desk.shortcut("ctrl+q")
    if not desk.program_exited(60):
        desk.screenshot("quit")
        raise StepFailed("the program did not quit on Ctrl+Q")
    if desk.process.returncode != 0:
        raise StepFailed(f"the program quit with exit code {desk.process.returncode}")
    desk.wait_for(lambda: server.backends_of_role() == 0, "no backend of the program's role after quitting",
                  program_running=False)

    desk.start_program()
    # Start-up is done once the saved connection is listed; nothing has connected yet.
    row = day.connection_row()
    if server.backends_of_role() != 0:
        raise StepFailed("the program connected before the connection was selected")
    desk.click(row)
    desk.wait_for(lambda: server.backends_of_role() > 0, "a backend once the connection is selected")
    # The connection's tabs come back with it.
    table = day.tab(lambda title: title == "orders", "the table tab again")
    sql = day.tab(lambda title: title.startswith("Query"), "the SQL tab again")
    # In the order the drag left them (when this run dragged them).
    order = day.state.get("tab_order")
    if order is not None and sql_steps.tab_order(day) != order:
        raise StepFailed(f"the tabs came back as {sql_steps.tab_order(day)}, not {order}")

    desk.click(table)
    wanted = day.state["table_filter"]
    desk.wait_for(lambda: set(table_steps.column_texts(table_steps.grid(day), wanted["column"])) == {wanted["value"]},
                  f"the grid filtered by {wanted['column']} = \"{wanted['value']}\" again")
    desk.click(day.button(day.window, "Filter rows"))
    value = day.wait_shown(day.window, "text", "value", "the filter's value field")
    desk.wait_for(lambda: text_of(value) == wanted["value"], f"the filter value \"{wanted['value']}\" again")

    desk.click(sql)
    editor = day.wait_shown(day.window, None, "SQL editor", "the SQL editor")
    desk.wait_for(lambda: text_of(editor) == day.state["sql_text"], "the SQL tab's text again")
