"""What the steps of a user's day share: the desktop, the server, what one step leaves for a later
one, and the waits every step uses."""

from desktop import find, is_enabled


class Day:
    def __init__(self, desktop, server, work_dir):
        self.desk = desktop
        self.server = server
        # Files the day makes (an export, a backup) live here.
        self.work_dir = work_dir
        # What one step leaves for a later one: a file written, a value edited.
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
