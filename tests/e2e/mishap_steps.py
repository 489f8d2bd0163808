"""What a user meets by mistake: a megabyte pasted into a table, and a file chooser cancelled
while its own warning shows."""

import os
import subprocess
import time

import table_steps
from desktop import StepFailed, find, text_of

# A log copied by mistake: one line of a megabyte, no tab or comma, so one field, the id.
LONG_LINE = ("2024-05-01 12:00:00 worker started. " * 30000)[:1 << 20]


def alert(day, title):
    return day.desk.window(lambda w: find(w, "label", title) is not None and find(w, "push button", "OK") is not None)


def paste_long_line(day):
    desk = day.desk
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=LONG_LINE.encode(), env=desk.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desk.click(table_steps.cell(table_steps.grid(day), 0, "customer"))
    desk.wait_for(lambda: table_steps.grid_has_focus(day), "the grid taking the keyboard")
    started = time.monotonic()
    desk.key("ctrl+shift+v")
    staged_edits = lambda: alert(day, "Staged Edits")
    desk.wait_for(staged_edits, "the \"Staged Edits\" alert")
    refusal = desk.wait_for(lambda: find(staged_edits(), "label", lambda name: name.startswith("row 1, column")),
                            "the refusal in the alert")
    print(f"  the refusal of a 1 MB paste showed {time.monotonic() - started:.2f} s after the keys", flush=True)
    desk.screenshot("long-paste-refused")
    shown = text_of(refusal)
    wanted = f"row 1, column \u201cid\u201d: \"{LONG_LINE[:200]}\u2026\" (1,048,576 characters) is not a valid integer"
    if shown != wanted:
        raise StepFailed(f"the alert says {shown[:300]!r}… ({len(shown)} characters), not {wanted[:300]!r}…")
    desk.click(day.button(staged_edits, "OK"))
    desk.wait_for(lambda: staged_edits() is None, "the alert to close")
    if table_steps.staged_label(day) is not None:
        raise StepFailed(f"the refused paste staged \"{table_steps.staged_label(day).name}\"")


def press(accessible):
    """Presses a button through its accessible action, as an assistive tool does: it reaches a
    button that a modal window blocks for the mouse and the keys."""
    action = accessible.queryAction()
    names = [action.getName(index).lower() for index in range(action.nActions)]
    action.doAction(names.index("press") if "press" in names else 0)


def cancel_chooser_under_its_warning(day):
    desk = day.desk
    day.menu_item("Database", "Restore Database…")
    sheet = lambda: desk.window(lambda w: w.name.startswith("Restore into"))
    desk.wait_for(sheet, "the restore sheet")
    desk.click(day.button(sheet, "Choose Dump…"))
    missing = os.path.join(day.work_dir, "no-such.dump")
    field = day.wait_shown(day.file_dialog, "text", "File name:", "the file dialog")
    desk.click(field)
    desk.paste(missing)
    desk.wait_for(lambda: text_of(field) == missing, "the missing file's path in the file dialog")
    cancel = day.button(day.file_dialog, "Cancel")
    desk.key("Return")
    warning = lambda: desk.window(lambda w: find(w, "label", lambda name: "File not found." in name) is not None)
    desk.wait_for(warning, "the file dialog's warning that the file does not exist")
    press(cancel)
    desk.wait_for(lambda: day.file_dialog() is None, "the file dialog to close under its warning")
    desk.wait_for(warning, "the warning, still showing once the file dialog closed")
    desk.click(day.button(warning, "OK"))
    desk.wait_for(lambda: warning() is None, "the warning to close")
    # The program answers, and nothing was chosen.
    desk.wait_for(lambda: find(sheet(), "label", "No dump selected"), "\"No dump selected\" in the sheet")
    desk.click(day.button(sheet, "Cancel"))
    desk.wait_for(lambda: sheet() is None, "the restore sheet to close")
    desk.focus_main_window()
