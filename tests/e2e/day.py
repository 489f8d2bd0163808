"""What the steps of a user's day share: the desktop, the server, what one step leaves for a later
one, and the waits every step uses."""

from desktop import find, is_enabled, text_of


class Day:
    def __init__(self, desktop, server, work_dir):
        self.desk = desktop
        self.server = server
        # Files the day makes (an export, a backup) live here.
        self.work_dir = work_dir
        # What one step (named as in users_day.py) leaves for a later one, by key:
        #   "table_filter": {"column": name, "value": text}   the filter bar's condition ("filter")
        #   "edited": {"id": key, "column": name, "value": text}   the persisted edit ("edit-cell")
        #   "sql_text": text                          what the SQL tab's editor holds ("sql-tab")
        #   "export_csv": path                        the exported result ("export")
        #   "tab_order": [title, …]                   the tabs after the drag, left to right ("reorder-tabs")
        #   "imported_table": {"schema": s, "name": n, "rows": count}   the new table ("import")
        #   "kept_readings": name                     the existing table imported into ("import-existing")
        #   "backup_file": path                       the custom-format dump ("back-up")
        #   "first_window": X window id               the first main window (command_keys.py, "lost-while-asked")
        self.state = {}

    def window(self):
        return self.desk.wait_for(self.desk.main_window, "main window")

    def sidebar(self):
        """The connections column (the section under its "Connections" title)."""
        title = self.desk.wait_for(lambda: find(self.window(), "label", "Connections"), "the connections column")
        return title.parent

    def connection_row(self):
        """The row of the day's connection; saved without a name, it is shown by its host."""
        return self.wait_shown(self.sidebar, "label", self.server.host, "the connection's row")

    def object_list(self):
        """The object browser's list, known by the fixture's schema, when it is shown."""
        return find(self.window(), "list", predicate=lambda node: find(node, "list item", "shop", into_rows=True))

    def object_row(self, name):
        """The object browser's row of a schema or an object, by its name, when it is shown. Only the
        browser's list is searched: the rows of the grids in the tabs are many."""
        browser = self.object_list()
        return find(browser, "list item", name, into_rows=True) if browser is not None else None

    def wait_object_row(self, name):
        return self.desk.wait_for(lambda: self.object_row(name), f"the row \"{name}\" in the object browser")

    def refresh_objects(self):
        """Opens the fixture's schema in the object browser when it is closed, and has the browser
        read the catalog again, so that tables made from outside show."""
        if self.object_row("orders") is None:
            self.desk.click(self.wait_object_row("shop"))
        self.wait_object_row("orders")
        self.desk.click(self.button(self.window, "Refresh objects"))

    def tab(self, title, what):
        """A tab of the tab strip, by a test of its title."""
        return self.desk.wait_for(
            lambda: find(self.window(), None, title,
                         predicate=lambda a: a.getRoleName() not in ("list item", "label", "menu item")), what)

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

    def menu_item(self, menu, item):
        """Opens a menu of the menu bar and chooses an item, as a user does with the mouse."""
        desk = self.desk
        desk.click(self.wait_shown(lambda: find(self.window(), "menu bar"), "menu item", menu))

        def probe():
            found = find(desk.application(), "menu item", item)
            return found if found is not None and is_enabled(found) else None
        desk.click(desk.wait_for(probe, f"enabled menu item \"{item}\""))

    def file_dialog(self):
        """Qt's own file dialog, open or save, known by its file name field."""
        return self.desk.window(lambda window: window.getRoleName() == "dialog"
                                and find(window, "text", "File name:") is not None)

    def choose_file(self, path):
        """Answers the file dialog: the full path typed into its file name field, then Return."""
        desk = self.desk
        field = self.wait_shown(self.file_dialog, "text", "File name:", "the file dialog")
        desk.click(field)
        desk.paste(path)
        desk.wait_for(lambda: text_of(field) == path, "the path in the file dialog")
        desk.key("Return")
        desk.wait_for(lambda: self.file_dialog() is None, "the file dialog to close")
