"""What the steps of a user's day share: the desktop, the server, what one step leaves for a later
one, and the waits every step uses."""

from desktop import find, is_enabled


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

    def sidebar(self):
        """The connections column (the section under its "Connections" title)."""
        title = self.desk.wait_for(lambda: find(self.window(), "label", "Connections"), "the connections column")
        return title.parent

    def connection_row(self):
        """The row of the day's connection; saved without a name, it is shown by its host."""
        return self.wait_shown(self.sidebar, "label", self.server.host, "the connection's row")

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
