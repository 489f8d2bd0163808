"""The desktop a user's day runs on: an X server of its own, the built program started and
stopped like a user would, input through the X server, and widgets found through the
accessibility bus by role, name and text."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib
from PIL import ImageGrab


def as_from_a_terminal():
    """In a started program, before it runs: the termination signals as a terminal leaves them. A
    script's background job (the test runner may be one) has SIGINT ignored, and the program keeps
    a signal it inherits as ignored."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class StepFailed(Exception):
    """A step saw something other than what a user should see."""


class Desktop:
    """Xvfb, the program and the user's input on them. Every wait has a time limit and ends in
    StepFailed, with a screenshot of the moment."""

    def __init__(self, program, screenshots, timeout=60.0, window_manager=None):
        self.program = program
        self.screenshots = screenshots
        self.timeout = timeout
        self.scratch = tempfile.mkdtemp(prefix="pelidor-e2e-")
        self.home = os.path.join(self.scratch, "home")
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        self.log_path = os.path.join(self.scratch, "program-stderr.log")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1440x900x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.xvfb.stdout.readline().decode().strip()
        if not number:
            raise StepFailed("Xvfb gave no display")
        self.display = ":" + number
        env = dict(os.environ)
        for name in ("XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                     "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "QT_QPA_PLATFORM": "xcb",
            # what a screen reader's user has on: the toolkit speaks on the accessibility bus
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        self._add_accessibility_suppressions(env)
        self.env = env
        # A day with a window manager (openbox) sees the program as a desktop user does: windows
        # are placed, decorated and given the keyboard by the manager, not by the program. It runs
        # in the day's home as the program does, so that it reads the packaged configuration, not
        # that of whoever runs the tests, and leaves its log in the scratch folder.
        self.window_manager = None
        if window_manager:
            self.window_manager = subprocess.Popen(
                [window_manager, "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._wait_for_window_manager()
        self.process = None
        # The step under way: its screenshots are e2e-NN-<what>.png.
        self.step_number = 0
        # A pop-up menu is no child of the application on the accessibility bus: it is found
        # through the focus events of its items, which the waits below deliver.
        self.focused = None
        pyatspi.Registry.registerEventListener(self._focus_moved, "object:state-changed:focused")

    def _add_accessibility_suppressions(self, env):
        """In the sanitizer run, the program's leak suppressions are those of the run and those of
        the accessibility bridge it speaks through here (scripts/sanitizers/lsan-accessibility.supp)."""
        options = env.get("LSAN_OPTIONS", "").split(":")
        for i, option in enumerate(options):
            name, _, path = option.partition("=")
            if name != "suppressions" or not path:
                continue
            extra = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "sanitizers",
                                 "lsan-accessibility.supp")
            combined = os.path.join(self.scratch, "lsan.supp")
            with open(combined, "w", encoding="utf-8") as out:
                for source in (path, extra):
                    with open(source, encoding="utf-8") as file:
                        out.write(file.read() + "\n")
            options[i] = "suppressions=" + combined
            env["LSAN_OPTIONS"] = ":".join(options)

    def _wait_for_window_manager(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-display", self.display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   capture_output=True, text=True)
            if "window id" in probe.stdout:
                return
            if self.window_manager.poll() is not None:
                raise StepFailed("the window manager ended at its start")
            time.sleep(0.05)
        raise StepFailed("the window manager did not start")

    def _focus_moved(self, event):
        if event.detail1:
            self.focused = event.source

    def pump_events(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    # --- the program ---------------------------------------------------------------------------

    @property
    def data_dir(self):
        return os.path.join(self.home, ".local", "share", "pelidor")

    def start_program(self, wait_for_window=True):
        """Starts the program; then waits for its main window on the accessibility bus and returns
        it, unless wait_for_window is False (a step that acts on files at the very start)."""
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen([self.program], env=self.env, stdout=log, stderr=log,
                                        start_new_session=True, preexec_fn=as_from_a_terminal)
        log.close()
        if not wait_for_window:
            return None
        started = time.monotonic()
        window = self.wait_for(lambda: self.main_window(), "the main window on the accessibility bus")
        # Recorded, not judged: the start-up benchmark measures it.
        print(f"  the window was usable {time.monotonic() - started:.2f} s after the start", flush=True)
        return window

    def program_exited(self, timeout):
        try:
            self.process.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            if not self.program_exited(10):
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self.window_manager and self.window_manager.poll() is None:
            self.window_manager.terminate()
            self.window_manager.wait()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def keep_logs(self, directory):
        os.makedirs(directory, exist_ok=True)
        if os.path.exists(self.log_path):
            shutil.copy(self.log_path, directory)
        try:
            with open(os.path.join(directory, "accessible-tree.txt"), "w") as out:
                out.write(self.tree())
        except Exception as error:
            print(f"the accessible tree could not be read: {error}", file=sys.stderr)
        logs = os.path.join(self.data_dir, "ToolLogs")
        if os.path.isdir(logs):
            shutil.copytree(logs, os.path.join(directory, "ToolLogs"), dirs_exist_ok=True)

    def tree(self):
        """The accessible tree of every window of the program, as text: kept with a failure."""
        lines = []

        def walk(node, depth):
            try:
                state = "" if node.getState().contains(pyatspi.STATE_SHOWING) else " (hidden)"
                text = ""
                if node.getRoleName() in ("text", "password text", "label"):
                    text = f" text={text_of(node)!r}"
                lines.append(f"{'  ' * depth}[{node.getRoleName()}] {node.name!r}{text}{state}")
                if node.getRoleName() in CONTAINERS_OF_ROWS and node.childCount > 40:
                    lines.append(f"{'  ' * (depth + 1)}... {node.childCount} children")
                    return
                for child in children(node):
                    walk(child, depth + 1)
            except Exception as error:
                lines.append(f"{'  ' * depth}<{error}>")

        for window in self.windows():
            walk(window, 0)
        return "\n".join(lines)

    def cleanup(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    # --- finding what is on screen --------------------------------------------------------------

    def application(self):
        if self.process is None:
            return None
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def windows(self):
        app = self.application()
        if app is None:
            return []
        found = []
        for index in range(app.childCount):
            window = app.getChildAtIndex(index)
            if window is not None:
                found.append(window)
        return found

    def main_window(self):
        for window in self.windows():
            if window.getRoleName() == "frame" and window.name.startswith("pelidor"):
                return window
        return None

    def window(self, predicate):
        for window in self.windows():
            try:
                if predicate(window):
                    return window
            except Exception:
                continue
        return None

    def dialog(self, title=None):
        """A shown dialog (a sheet), by its title when given."""
        def matches(window):
            return window.getRoleName() in ("dialog", "frame", "window", "alert") and window is not None \
                and window.getState().contains(pyatspi.STATE_SHOWING) \
                and (title is None or window.name == title) and not window.name.startswith("pelidor")
        return self.window(matches)

    def wait_for(self, probe, what, timeout=None, program_running=True):
        """Polls probe until it returns something truthy; a time-out fails the step, and so does
        the program's end unless program_running is False."""
        deadline = time.monotonic() + (timeout or self.timeout)
        last_error = None
        while True:
            if program_running and self.process is not None and self.process.poll() is not None:
                raise StepFailed(f"the program ended (exit {self.process.returncode}) while waiting for {what}")
            self.pump_events()
            try:
                value = probe()
                if value:
                    if os.environ.get("PELIDOR_E2E_TRACE"):
                        waited = time.monotonic() - deadline + (timeout or self.timeout)
                        print(f"  {waited:5.2f} s  {what}", flush=True)
                    return value
            except Exception as error:  # the tree changes under us while we read it
                last_error = error
            if time.monotonic() > deadline:
                self.screenshot("timeout")
                detail = f" (last error: {last_error})" if last_error else ""
                raise StepFailed(f"no {what} within {timeout or self.timeout:.0f} s{detail}")
            time.sleep(0.05)

    # --- input through the X server -------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def click(self, accessible, button=1, count=1):
        x, y = centre(accessible)
        # One command: the X server takes the motion and the clicks in order. (--sync would wait
        # for a motion that never comes when the pointer is there already.)
        self.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(count), "--delay", "80", str(button))

    def double_click(self, accessible):
        self.click(accessible, count=2)

    def drag(self, source, target):
        """Presses on the source, moves past the drag distance and on to the target in steps, and
        lets go there: the program's own drag loop sees the pointer move."""
        (x, y), (to_x, to_y) = centre(source), centre(target)
        path = ["mousemove", str(x), str(y), "mousedown", "1"]
        for step in range(1, 6):
            path += ["sleep", "0.1", "mousemove", str(x + (to_x - x) * step // 5), str(y + (to_y - y) * step // 5)]
        self.xdotool(*path, "sleep", "0.2", "mouseup", "1")

    def choose_from_popup(self, item):
        """Chooses an item of the pop-up menu just opened: Down focuses its first item, whose
        menu then gives the item's place; the item is clicked."""
        self.focused = None
        self.key("Down")

        def probe():
            focused = self.focused
            if focused is None or focused.getRoleName() != "menu item":
                return None
            return find(focused.parent, "menu item", item)
        self.click(self.wait_for(probe, f"menu item \"{item}\" in the pop-up menu"))

    def focus_main_window(self):
        """Gives the main window the keyboard, as a window manager does when a sheet closes (a day
        without one has nobody else to do it)."""
        self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^pelidor",
                     "windowfocus", "--sync")

    def shortcut(self, *keys):
        """A key combination for the main window."""
        self.focus_main_window()
        self.key(*keys)

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def paste(self, text):
        """Puts text on the clipboard, as a copy in another program would, and pastes it over
        what the focused field holds."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.key("ctrl+a", "ctrl+v")

    def type(self, text):
        self.xdotool("type", "--delay", "8", text)

    # --- screenshots ----------------------------------------------------------------------------

    def screenshot(self, what):
        os.makedirs(self.screenshots, exist_ok=True)
        path = os.path.join(self.screenshots, f"e2e-{self.step_number:02d}-{what}.png")
        try:
            ImageGrab.grab(xdisplay=self.display).save(path)
        except Exception as error:
            print(f"screenshot {path} failed: {error}", file=sys.stderr)
        return path


# --- reading the accessible tree ------------------------------------------------------------------

# Roles whose children are rows and cells: a search does not walk into them unless asked.
CONTAINERS_OF_ROWS = {"table", "tree table", "tree", "list", "list box"}


def children(accessible):
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield child


def find_all(root, role=None, name=None, predicate=None, into_rows=False, showing=True):
    """Every descendant of root with the role and name given (a name may be a callable)."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        for child in children(node):
            try:
                child_role = child.getRoleName()
                if showing and not child.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                matched = (role is None or child_role == role) \
                    and (name is None or (name(child.name) if callable(name) else child.name == name)) \
                    and (predicate is None or predicate(child))
            except Exception:
                continue
            if matched:
                found.append(child)
            if into_rows or child_role not in CONTAINERS_OF_ROWS:
                stack.append(child)
    found.reverse()
    return found


def find(root, role=None, name=None, predicate=None, into_rows=False):
    found = find_all(root, role, name, predicate, into_rows)
    return found[0] if found else None


def text_of(accessible):
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return accessible.name


def is_enabled(accessible):
    return accessible.getState().contains(pyatspi.STATE_ENABLED)


def is_checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def is_showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # gone
        return False


def has_focus(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:  # gone
        return False


def centre(accessible):
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2
