"""Files in and out: a CSV imported into a new table, a backup, and the new table dropped."""

import csv
import os
import subprocess

import pyatspi

from desktop import StepFailed, find, is_checked, text_of


NEW_TABLE = "day_import"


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

    if day.object_row("orders") is None:
        desk.click(day.wait_object_row("shop"))
    desk.click(day.wait_object_row("orders"), button=3)
    desk.choose_from_popup("Import…")
    sheet = lambda: desk.dialog("Import CSV")
    desk.wait_for(sheet, "the \"Import CSV\" sheet")
    desk.click(day.button(sheet, "Choose File…"))
    day.choose_file(path)
    day.wait_shown(sheet, "label", os.path.basename(path), "the chosen file's name")
    desk.click(day.button(sheet, "Next"))
    desk.click(day.wait_shown(sheet, "check box", "Import into: New table"))
    # The name field shows only for a new table: once it does, Next goes on from that choice.
    # The name suggested comes from the file's; one of the day's own keeps it apart from the
    # fixture's tables.
    name_field = day.wait_shown(sheet, "text", "Name")
    desk.click(name_field)
    desk.paste(NEW_TABLE)
    desk.wait_for(lambda: text_of(name_field) == NEW_TABLE, "the new table's name typed")
    schema = text_of(day.wait_shown(sheet, "text", "Schema"))
    name = NEW_TABLE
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
