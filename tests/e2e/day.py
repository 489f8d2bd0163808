"""What the steps of a user's day share: the desktop, the server, what one step leaves for a later
one, and the waits every step uses."""

import pyatspi

from desktop import find, is_enabled, text_of


class Day:
    def __init__(self, desktop, server, work_dir):
        self.desk = desktop
        self.server = server
        # Files the day makes (an export, a backup) live here.
        self.work_dir = work_dir
        # What one step leaves for a later one, by key:
        #   "table_filter": {"column": name, "value": text}   the filter bar's condition (step 5)
        #   "edited": {"id": key, "column": name, "value": text}   the persisted edit (step 6)
        #   "sql_text": text                          what the SQL tab's editor holds (step 7)
        #   "export_csv": path                        the exported result (step 8)
        #   "imported_table": {"schema": s, "name": n, "rows": count}   the new table (step 9)
        #   "backup_file": path                       the custom-format dump (step 10)
        self.state = {}

    def window(self):
        return self.desk.wait_for(self.desk.main_window, "main window")

    def wait_shown(self, root_of, role, name, what=None, into_rows=False):
        """The first showing descendant with the role and name (a callable name is a test)."""
        return self.desk.wait_for(lambda: find(root_of(), role, name, into_rows=into_rows),
                                  what or f"{role} \"{name}\"")

    def button(self, root_of, name):
        """An enabled push button, by its name."""
        def probe():
            found = find(root_of(), "push button", name)
            return found if found is not None and is_enabled(found) else None
        return self.desk.wait_for(probe, f"enabled button \"{name}\"")

    def context_menu(self, accessible, item):
        """Opens the context menu of what is shown with a right-click, and clicks its item."""
        self.desk.click(accessible, button=3)
        def probe():
            popup = self.desk.popup_menu()
            found = find(popup, "menu item", item) if popup is not None else None
            return found if found is not None and is_enabled(found) else None
        self.desk.click(self.desk.wait_for(probe, f"the context menu's item \"{item}\""))

    def choose_file(self, path):
        """Answers Qt's file dialog, open or save: the full path typed into its name field, and
        Return."""
        desk = self.desk

        def dialog():
            return desk.window(lambda window: window.name in ("Open", "Save As")
                               and window.getState().contains(pyatspi.STATE_SHOWING))
        shown = desk.wait_for(dialog, "the file dialog")
        field = desk.wait_for(lambda: find(shown, "text", lambda name: name.startswith("File name")),
                              "the file dialog's name field")
        desk.click(field)
        desk.paste(path)
        desk.wait_for(lambda: text_of(field) == path, "the path in the file dialog")
        desk.key("Return")
        desk.wait_for(lambda: dialog() is None, "the file dialog to close")

    def menu_bar_item(self, menu, item):
        """Chooses an item of a menu of the main window's menu bar, with the mouse."""
        desk = self.desk
        desk.click(self.wait_shown(self.window, "menu item", menu, f"the menu \"{menu}\""))

        def probe():
            found = find(self.window(), "menu item", item)
            return found if found is not None and is_enabled(found) else None
        desk.click(desk.wait_for(probe, f"the menu item \"{item}\""))
