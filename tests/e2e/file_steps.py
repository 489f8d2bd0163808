"""Files in and out: a CSV imported into a new table, a backup, and the new table dropped."""

import csv
import os
import subprocess

import pyatspi

import table_steps
from desktop import StepFailed, find, is_checked, text_of


NEW_TABLE = "day_import"


def open_import_sheet(day, table, path):
    """Opens the import sheet from the menu of the table's row, chooses the file and goes on to
    where the import goes; returns the sheet."""
    desk = day.desk
    desk.click(day.wait_object_row(table), button=3)
    desk.choose_from_popup("Import…")
    sheet = lambda: desk.dialog("Import CSV")
    desk.wait_for(sheet, "the \"Import CSV\" sheet")
    desk.click(day.button(sheet, "Choose File…"))
    day.choose_file(path)
    day.wait_shown(sheet, "label", os.path.basename(path), "the chosen file's name")
    desk.click(day.button(sheet, "Next"))
    return sheet


def import_into_new_table(day, path, name=None):
    """Opens the import sheet from the fixture table's menu, chooses the file and a new table,
    named `name` or as suggested, and stays on the new table's columns; returns the sheet, the
    table's schema and its name."""
    desk = day.desk
    if day.object_row("orders") is None:
        desk.click(day.wait_object_row("shop"))
    sheet = open_import_sheet(day, "orders", path)
    desk.click(day.wait_shown(sheet, "check box", "Import into: New table"))
    # The name field shows only for a new table: once it does, Next goes on from that choice.
    name_field = day.wait_shown(sheet, "text", "Name")
    if name is not None:
        desk.click(name_field)
        desk.paste(name)
        desk.wait_for(lambda: text_of(name_field) == name, "the new table's name typed")
    return sheet, text_of(day.wait_shown(sheet, "text", "Schema")), text_of(name_field)


def import_file(day):
    desk, server = day.desk, day.server
    path = day.state.get("export_csv")
    if path is None:
        # Run without the export step: the file a user would have from it, the SQL tab's
        # 10,000-row result with a header.
        path = os.path.join(day.work_dir, "result.csv")
        server.psql(f"\\copy (SELECT n, 'row ' || n AS label FROM generate_series(1, 10000) AS n) "
                    f"TO '{path}' CSV HEADER")
    with open(path, newline="", encoding="utf-8") as file:
        rows = sum(1 for _ in csv.reader(file)) - 1  # less the header

    # The name suggested comes from the file's; one of the day's own keeps it apart from the
    # fixture's tables.
    sheet, schema, name = import_into_new_table(day, path, NEW_TABLE)
    desk.click(day.button(sheet, "Next"))
    desk.click(day.button(sheet, "Import"))
    day.wait_shown(sheet, "label", f"Imported {rows} row(s) into new table {schema}.{name}.", "the import's end")
    desk.screenshot("import-finished")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")

    day.wait_object_row(name)
    counted = int(server.scalar(f'SELECT count(*) FROM "{schema}"."{name}"'))
    if counted != rows:
        raise StepFailed(f"the new table holds {counted} rows, the file {rows}")
    day.state["imported_table"] = {"schema": schema, "name": name, "rows": rows}


# Timestamps as serialisers write them: seven digits of a second, which no timestamp keeps, and
# zones after a blank; codes with leading zeros, a plus sign or in hexadecimal, which no number
# type keeps; amounts below a second, words the server reads as values after a date, and 60th
# seconds, which the server moves to the next minute.
READINGS = ("reading,taken_at,sent_at,logged_at,code,waited,due,marked_at,phone,device\n"
            "1,2024-05-01T12:30:00.1234567Z,2024-05-01T12:30:00.123456Z,2024-05-01 14:30:00 +02:00,0011,"
            "1500 milliseconds,2024-01-02 epoch,2016-12-31 23:59:60,+4915123456789,0x1F\n"
            "2,2024-05-01T12:31:00Z,2024-05-01T12:31:00.5+02:00,2024-05-01 14:31:00 Europe/Berlin,0000,"
            "10 microseconds,2024-01-02 infinity,2024-05-01 03:04:60,4930123456,12\n")

# Postal codes of a whole country, sorted by anything but the code: the first with a leading
# zero comes after the rows the wizard proposes its types from.
ZIPS = "id,zip\n" + "".join(f"{n},{10000 + 37 * n}\n" for n in range(1, 101)) + "101,01234\n102,00501\n"
ZIP_REFUSAL = ("row 101, column “zip”: \"01234\" has leading zeros, which bigint does not keep; "
               "text would hold it")

# A type the user picks for a column of READINGS, and the refusal that its first value meets.
REFUSED_TYPES = [
    (3, "timestamp", "row 1, column “logged_at”: \"2024-05-01 14:30:00 +02:00\" has a time zone, which timestamp "
     "does not keep; timestamp with time zone would hold it"),
    (5, "interval(0)", "row 1, column “waited”: \"1500 milliseconds\" has more digits of a second than interval(0) "
     "keeps, which would round it; interval would hold it"),
    (6, "date", "row 1, column “due”: \"2024-01-02 epoch\" cannot be checked as date; text would hold it"),
    (7, "timestamp", "row 1, column “marked_at”: \"2016-12-31 23:59:60\" has second 60, which timestamp moves to "
     "the next minute; text would hold it"),
]


def import_readings(day):
    """A type the user picks that would change a value stops the import at the first such value,
    and nothing is created; the types the wizard proposes keep every value as written."""
    desk, server = day.desk, day.server
    path = os.path.join(day.work_dir, "readings.csv")
    with open(path, "w", encoding="utf-8") as file:
        file.write(READINGS)

    # Each refusal is a pass through the sheet: the day with a window manager, which the sheet's
    # refusal does not depend on, takes the first alone.
    refused = REFUSED_TYPES if desk.window_manager is None else REFUSED_TYPES[:1]
    for row, type_name, refusal in refused:
        sheet, schema, name = import_into_new_table(day, path)
        columns = day.wait_shown(sheet, "table", "New table columns")
        proposed = ["bigint", "text", "timestamp with time zone", "text", "text", "text", "text", "text", "text",
                    "text"]
        desk.wait_for(lambda: table_steps.column_texts(columns, "type") == proposed,
                      f"the proposed types {proposed}")
        # The editor opens under the pointer and takes the keys that follow (its focus is not
        # always announced on the accessibility bus inside a sheet); the cell shows what it wrote.
        desk.double_click(table_steps.cell(columns, row, "type"))
        desk.key("ctrl+a")
        desk.type(type_name)
        desk.key("Return")
        desk.wait_for(lambda: text_of(table_steps.cell(columns, row, "type")) == type_name, "the type chosen")
        desk.click(day.button(sheet, "Next"))
        desk.click(day.button(sheet, "Import"))
        day.wait_shown(sheet, "label", refusal, "the import's refusal")
        desk.screenshot(f"import-refused-{row}")
        if server.scalar(f"SELECT to_regclass('\"{schema}\".\"{name}\"') IS NULL") != "t":
            raise StepFailed(f"the import refused for {type_name} left its new table behind")
        desk.click(day.button(sheet, "Close"))
        desk.wait_for(lambda: sheet() is None, "the sheet to close")

    if desk.window_manager is None:
        refuse_codes_past_the_sample(day)

    sheet, schema, name = import_into_new_table(day, path)
    desk.click(day.button(sheet, "Next"))
    desk.click(day.button(sheet, "Import"))
    day.wait_shown(sheet, "label", f"Imported 2 row(s) into new table {schema}.{name}.", "the import's end")
    stored = server.psql(f"SELECT taken_at, sent_at AT TIME ZONE 'UTC', logged_at, code, waited, due, marked_at, "
                         f"phone, device FROM \"{schema}\".\"{name}\" ORDER BY reading")
    written = [["2024-05-01T12:30:00.1234567Z", "2024-05-01 12:30:00.123456", "2024-05-01 14:30:00 +02:00", "0011",
                "1500 milliseconds", "2024-01-02 epoch", "2016-12-31 23:59:60", "+4915123456789", "0x1F"],
               ["2024-05-01T12:31:00Z", "2024-05-01 10:31:00.5", "2024-05-01 14:31:00 Europe/Berlin", "0000",
                "10 microseconds", "2024-01-02 infinity", "2024-05-01 03:04:60", "4930123456", "12"]]
    if stored != written:
        raise StepFailed(f"the new table holds {stored}, not the file's {written}")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")


def refuse_codes_past_the_sample(day):
    """The types proposed from the first 100 rows hold for the whole file: a postal code with a
    leading zero at row 101 stops the import, and nothing is created."""
    desk, server = day.desk, day.server
    path = os.path.join(day.work_dir, "zips.csv")
    with open(path, "w", encoding="utf-8") as file:
        file.write(ZIPS)
    sheet, schema, name = import_into_new_table(day, path)
    columns = day.wait_shown(sheet, "table", "New table columns")
    desk.wait_for(lambda: table_steps.column_texts(columns, "type") == ["bigint", "bigint"],
                  "bigint proposed for the codes")
    desk.click(day.button(sheet, "Next"))
    desk.click(day.button(sheet, "Import"))
    day.wait_shown(sheet, "label", ZIP_REFUSAL, "the import's refusal")
    if server.scalar(f"SELECT to_regclass('\"{schema}\".\"{name}\"') IS NULL") != "t":
        raise StepFailed("the import stopped at row 101 left its new table behind")
    desk.click(day.button(sheet, "Close"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")


# Times as other programs write them, for an existing table's columns: a zone that timestamp(0)
# drops, seven digits of a second that the server rounds, a zone by its region's name.
KEPT_READINGS = ("id,ts,tz\n"
                 "1,2024-01-02 03:04:05+05,2024-01-02 03:04:05.1234567Z\n"
                 "2,2024-05-01T12:30:00.5Z,2024-05-01 14:30:00 Europe/Berlin\n")


def import_into_existing_table(day):
    """A file imported through the sheet into an existing table's timestamp columns: the rows are
    those a typed INSERT of the same texts stores."""
    if day.desk.window_manager:
        return  # nothing here depends on one
    desk, server = day.desk, day.server
    name = table_steps.KEPT_TABLE
    path = os.path.join(day.work_dir, "kept_readings.csv")
    with open(path, "w", encoding="utf-8") as file:
        file.write(KEPT_READINGS)
    table_steps.create_kept_readings(server)
    day.refresh_objects()
    sheet = open_import_sheet(day, name, path)
    day.wait_shown(sheet, "check box", "Import into: Append")
    desk.click(day.button(sheet, "Next"))  # the table: the one whose menu opened the sheet
    desk.click(day.button(sheet, "Next"))  # the columns: mapped by their names
    desk.click(day.button(sheet, "Import"))
    day.wait_shown(sheet, "label", f"Imported 2 row(s) into shop.{name}.", "the import's end")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")

    rows = list(csv.reader(KEPT_READINGS.splitlines()))[1:]
    literals = ", ".join("(" + ", ".join(f"'{field}'" for field in row) + ")" for row in rows)
    compared = server.psql(f"CREATE TEMP TABLE typed (LIKE shop.{name}); INSERT INTO typed VALUES {literals}; "
                           f"SELECT k.ts, k.tz, t.ts, t.tz FROM shop.{name} k FULL JOIN typed t USING (id) ORDER BY id")
    stored, typed = [row[:2] for row in compared], [row[2:] for row in compared]
    if stored != typed:
        raise StepFailed(f"the import stored {stored}, a typed INSERT of the same texts {typed}")
    day.state["kept_readings"] = name


def export_table_as_sql(day):
    """A table with an identity ALWAYS column, a generated column and texts that end a plain
    literal early where backslashes escape, exported as SQL INSERT through the sheet: psql loads
    the file back into the emptied table under standard_conforming_strings off, with the same
    rows, and runs nothing else."""
    desk, server = day.desk, day.server
    marker = os.path.join(day.work_dir, "shell-ran")
    # Dollar quotes, so that the fixture itself means the same under any setting.
    rows = server.psql(rf"""
        SET ROLE {server.role};
        CREATE TABLE shop.victim (id integer);
        CREATE TABLE shop.gen (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a integer,
                               twice integer GENERATED ALWAYS AS (a * 2) STORED, note text);
        INSERT INTO shop.gen (a, note) VALUES
            (1, $v$\'); DROP TABLE shop.victim; --$v$),
            (NULL, $v$\'); \! touch {marker} #$v$),
            (3, $v$it's \x41 \\ \$v$);
        SELECT * FROM shop.gen ORDER BY id;
    """, csv_output=True)
    path = os.path.join(day.work_dir, "gen.sql")

    day.refresh_objects()
    desk.click(day.wait_object_row("gen"), button=3)
    desk.choose_from_popup("Export…")
    sheet = lambda: desk.dialog("Export shop.gen")
    desk.wait_for(sheet, "the \"Export shop.gen\" sheet")
    sql_insert = day.wait_shown(sheet, "check box", "Format: SQL INSERT")
    desk.click(sql_insert)
    desk.wait_for(lambda: is_checked(sql_insert), "SQL INSERT chosen")
    desk.click(day.button(sheet, "Export\u2026"))
    day.choose_file(path)
    day.wait_shown(sheet, "label", "Exported 3 row(s).", "the export's end")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")

    loaded = subprocess.run(
        ["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p", str(server.port),
         "-U", server.superuser, "-d", server.database, "-c", "TRUNCATE shop.gen", "-f", path,
         "-c", "SELECT to_regclass('shop.victim') IS NOT NULL"],
        env=dict(os.environ, PGPASSWORD=server.superpassword, PGCONNECT_TIMEOUT="10",
                 PGOPTIONS="-c standard_conforming_strings=off"),
        capture_output=True, text=True, timeout=60)
    if loaded.returncode != 0 or loaded.stderr:
        raise StepFailed(f"psql does not load the export cleanly: {loaded.stderr.strip()}")
    if loaded.stdout.strip() != "t" or os.path.exists(marker):
        raise StepFailed("loading the export ran a value as a command")
    reloaded = server.psql("SELECT * FROM shop.gen ORDER BY id", csv_output=True)
    if reloaded != rows:
        raise StepFailed(f"the export loads {reloaded}, not the table's {rows}")


FAMILY_TABLES = """
    CREATE TABLE fam.parent (id integer, note text);
    CREATE TABLE fam.child (extra integer) INHERITS (fam.parent);
    CREATE TABLE fam.part (id integer, note text) PARTITION BY LIST (id);
    CREATE TABLE fam.part_a PARTITION OF fam.part FOR VALUES IN (1);
    CREATE TABLE fam.part_b PARTITION OF fam.part FOR VALUES IN (2);
"""


def export_family_tables(day):
    """Export Tables… with a parent and its inheriting child, a partitioned table and one of its
    partitions ticked, as SQL INSERT: each row is written once, in the file of the nearest ticked
    table that holds it, the count says so, and psql loads the files into empty copies of the
    tables with the source's rows in each."""
    if day.desk.window_manager:
        return  # nothing here depends on one
    desk, server = day.desk, day.server
    server.psql(f"""
        SET ROLE {server.role};
        CREATE SCHEMA fam;
        {FAMILY_TABLES}
        INSERT INTO fam.parent VALUES (1, 'in parent');
        INSERT INTO fam.child VALUES (2, 'in child', 7);
        INSERT INTO fam.part VALUES (1, 'in part_a'), (2, 'in part_b');
    """)
    folder = os.path.join(day.work_dir, "family")
    os.makedirs(folder)

    desk.click(day.button(day.window, "Refresh objects"))
    desk.click(day.wait_object_row("fam"), button=3)
    desk.choose_from_popup("Export Tables\u2026")
    sheet = lambda: desk.dialog("Export Tables")
    desk.wait_for(sheet, "the \"Export Tables\" sheet")
    # The schema's tables come ticked; part_b's rows then travel in part's file only.
    part_b = day.wait_shown(sheet, "check box", "fam.part_b")
    desk.click(part_b)
    desk.wait_for(lambda: not is_checked(part_b), "part_b left out")
    day.wait_shown(sheet, "label", "4 selected")
    sql_insert = day.wait_shown(sheet, "check box", "Format: SQL INSERT")
    desk.click(sql_insert)
    desk.wait_for(lambda: is_checked(sql_insert), "SQL INSERT chosen")
    desk.click(day.button(sheet, "Export\u2026"))
    folder_dialog = lambda: desk.window(lambda window: window.getRoleName() == "dialog"
                                        and find(window, "text", "Directory:") is not None)
    field = day.wait_shown(folder_dialog, "text", "Directory:", "the folder dialog")
    desk.click(field)
    desk.paste(folder)
    desk.wait_for(lambda: text_of(field) == folder, "the folder in the folder dialog")
    desk.key("Return")
    desk.wait_for(lambda: folder_dialog() is None, "the folder dialog to close")
    day.wait_shown(sheet, "label", "Exported 4 row(s).", "the export's end")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")

    tables = ["parent", "child", "part", "part_a", "part_b"]
    rows_of = lambda schema: " UNION ALL ".join(
        f"SELECT '{table}', (SELECT string_agg(t::text, ';' ORDER BY t::text) FROM ONLY {schema}.{table} t)"
        for table in tables)
    script = "\n".join(
        ["BEGIN;", "ALTER SCHEMA fam RENAME TO fam_source;", "CREATE SCHEMA fam;", FAMILY_TABLES]
        + [f"\\i {os.path.join(folder, table + '.sql')}" for table in tables[:4]]
        + [f"SELECT * FROM ({rows_of('fam')}) copy EXCEPT SELECT * FROM ({rows_of('fam_source')}) source;",
           "ROLLBACK;"])
    loaded = subprocess.run(
        ["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p", str(server.port),
         "-U", server.superuser, "-d", server.database, "-f", "-"],
        input=script, env=dict(os.environ, PGPASSWORD=server.superpassword, PGCONNECT_TIMEOUT="10"),
        capture_output=True, text=True, timeout=60)
    if loaded.returncode != 0 or loaded.stderr:
        raise StepFailed(f"psql does not load the exported files cleanly: {loaded.stderr.strip()}")
    if loaded.stdout.strip():
        raise StepFailed(f"tables that load other rows than the source holds: {loaded.stdout.strip()}")
    server.psql("DROP SCHEMA fam CASCADE")


def back_up(day):
    desk, server = day.desk, day.server
    path = os.path.join(day.work_dir, f"{server.database}.dump")
    day.menu_item("Database", "Back Up Database…")
    sheet = lambda: desk.dialog(f"Back Up {server.database}")
    desk.wait_for(sheet, "the backup sheet")
    whole = day.wait_shown(sheet, "check box", "Scope: Whole Database")
    desk.click(whole)
    desk.wait_for(lambda: is_checked(whole), "the whole database chosen")
    formats = ("Plain SQL (.sql)", "Custom (.dump)")
    format_box = day.wait_shown(sheet, "combo box", lambda name: name in formats, "the format")
    desk.click(format_box)
    desk.wait_for(lambda: format_box.getState().contains(pyatspi.STATE_EXPANDED), "the formats to choose from")
    desk.click(day.wait_shown(lambda: format_box, "list item", "Custom (.dump)", into_rows=True))
    desk.wait_for(lambda: format_box.name == "Custom (.dump)", "the custom format chosen")
    desk.click(day.button(sheet, "Continue…"))
    day.choose_file(path)
    command_field = day.wait_shown(sheet, "text", "Command")
    command = desk.wait_for(lambda: text_of(command_field), "the command to review")
    if server.password in command:
        raise StepFailed("the command to review shows the password")
    if "--format=custom" not in command or path not in command:
        raise StepFailed(f"the command to review is not a custom-format dump into {path}: {command}")
    desk.click(day.button(sheet, "Run"))
    day.wait_shown(sheet, "label", "Backup complete.")
    desk.screenshot("back-up-complete")
    listed = subprocess.run(["pg_restore", "--list", path], capture_output=True, text=True, timeout=60)
    if listed.returncode != 0:
        raise StepFailed(f"pg_restore --list does not read the backup: {listed.stderr.strip()}")
    imported = day.state.get("imported_table")
    for schema, table in [("shop", "orders")] + ([(imported["schema"], imported["name"])] if imported else []):
        if f"TABLE DATA {schema} {table} " not in listed.stdout:
            raise StepFailed(f"the backup holds no data of {schema}.{table}")
    desk.click(day.button(sheet, "Done"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    day.state["backup_file"] = path


def drop_table(day):
    desk, server = day.desk, day.server
    table = day.state["imported_table"]
    schema, name = table["schema"], table["name"]
    desk.click(day.wait_object_row(name))
    # A tab of the tab strip: its title with its close button.
    tab = lambda: find(day.window(), "filler", name, predicate=lambda node: find(
        node, "push button", lambda button: button.startswith("Close Tab")) is not None)
    desk.wait_for(tab, f"the tab of {name}")
    desk.click(day.wait_object_row(name), button=3)
    desk.choose_from_popup("Drop Table…")
    sheet = lambda: desk.dialog(f"Drop table {schema}.{name}?")
    desk.wait_for(sheet, "the confirmation sheet")
    field = day.wait_shown(sheet, "text", None, "the confirmation's field")
    desk.click(field)
    desk.type(name)
    desk.wait_for(lambda: text_of(field) == name, "the table's name typed")
    desk.screenshot("drop-confirmation")
    desk.click(day.button(sheet, "Drop"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    desk.wait_for(lambda: tab() is None, "the table's tab to close")
    desk.wait_for(lambda: day.object_list() is not None and day.object_row(name) is None, "the table's row to go")
    if server.scalar(f"SELECT to_regclass('\"{schema}\".\"{name}\"') IS NULL") != "t":
        raise StepFailed(f"the table {schema}.{name} is still on the server")
