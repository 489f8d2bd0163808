#!/usr/bin/env python3
"""A user's working day with the built program, driven from outside: input through the X server,
what is on screen read through the accessibility bus, and every step checked on the server and
on disk as well.

Usage: users_day.py PROGRAM SCREENSHOT_DIR [--only 1-3,7] [--window-manager openbox]
(--only runs those steps, in order; --window-manager runs the day under that window manager)"""

import argparse
import sys
import time

import connection_steps
import file_steps
import mishap_steps
import restore_steps
import runner
import sql_steps
import table_steps

STEPS = [
    ("first-start", connection_steps.first_start),
    ("new-connection", connection_steps.new_connection),
    ("connect", connection_steps.connect),
    ("open-table", table_steps.open_table),
    ("filter", table_steps.filter_rows),
    ("edit-cell", table_steps.edit_cell),
    ("long-paste", mishap_steps.paste_long_line),
    ("chooser-under-warning", mishap_steps.cancel_chooser_under_its_warning),
    ("sql-tab", sql_steps.sql_tab),
    ("export", sql_steps.export_result),
    ("long-statement", sql_steps.long_statement_in_history),
    ("switch-tabs", sql_steps.switch_tabs),
    ("reorder-tabs", sql_steps.reorder_tabs),
    ("import", file_steps.import_file),
    ("import-readings", file_steps.import_readings),
    ("import-existing", file_steps.import_into_existing_table),
    ("edit-timestamps", table_steps.edit_timestamp_cells),
    ("copy-cut-values", table_steps.copy_cut_values),
    ("export-table", file_steps.export_table_as_sql),
    ("export-tables", file_steps.export_family_tables),
    ("back-up", file_steps.back_up),
    ("drop-table", file_steps.drop_table),
    ("restore", restore_steps.restore),
    ("restart", restore_steps.restart),
]


def chosen_steps(only):
    if not only:
        return list(range(1, len(STEPS) + 1))
    numbers = []
    for part in only.split(","):
        first, _, last = part.partition("-")
        numbers += range(int(first), int(last or first) + 1)
    return numbers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("screenshots")
    parser.add_argument("--only")
    parser.add_argument("--window-manager")
    args = parser.parse_args()

    def day_of_steps(day):
        started = time.monotonic()
        runner.run_steps(day, STEPS, chosen_steps(args.only))
        print(f"the day took {time.monotonic() - started:.1f} s")

    return runner.run(args.program, args.screenshots, day_of_steps, window_manager=args.window_manager,
                      prepare=restore_steps.prepare)


if __name__ == "__main__":
    sys.exit(main())
