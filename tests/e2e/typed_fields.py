#!/usr/bin/env python3
"""Fields as a person types them, through the X server at a person's speed, and windows as the
desktop shows them: a connection URL typed key by key into the connection sheet stays as typed
while the form follows it, keys that take parts out of it give their fields back the values they
had before the URL was edited, and the preferences window holds every page whole.

Usage: typed_fields.py PROGRAM SCREENSHOT_DIR [--window-manager openbox]"""

import json
import os
import subprocess
import sys

import pyatspi

import runner
from desktop import StepFailed, find, find_all, text_of

# About a person's typing speed.
KEY_DELAY_MS = 70


def client_rectangle(desk, title):
    """Where the X server has the window of that title: its own area, without the manager's frame
    (x, y, width, height on the screen)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(desk.process.pid), "--name",
                            f"^{title}$", "getwindowgeometry", "--shell"],
                           env=desk.env, capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in found.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def expect_inside(desk, title, accessible, what):
    """The control lies whole inside the window's area on the screen."""
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y, width, height = client_rectangle(desk, title)
    if extents.x < x or extents.y < y or extents.x + extents.width > x + width \
            or extents.y + extents.height > y + height:
        desk.screenshot("cut")
        raise StepFailed(f"{what} ({extents.x},{extents.y} {extents.width}×{extents.height}) is cut off by the "
                         f"window \"{title}\" ({x},{y} {width}×{height})")


def typed_url(day):
    """The URL typed key by key into "From URL": the field keeps every key where it was typed, even
    past the point where the password has gone to its own field; the form follows; leaving the
    field takes the password out of it; the connection test logs in with what was typed."""
    desk, server = day.desk, day.server
    desk.start_program()
    day.wait_shown(day.window, "label", "No Connections")
    desk.click(day.button(day.window, "New Connection"))
    sheet = lambda: desk.dialog("New Connection")
    desk.wait_for(sheet, "the \"New Connection\" sheet")
    url_field = day.wait_shown(sheet, "text", "From URL")
    desk.click(url_field)
    desk.key("ctrl+a", "BackSpace")
    desk.wait_for(lambda: text_of(url_field) == "", "the emptied URL field")

    url = server.url()
    host_start = url.index("@") + 1
    # The pieces end where the form used to rewrite the field: the first key of the host, after
    # the password.
    pieces = [url[:host_start], url[host_start], url[host_start + 1:url.index("/", host_start)],
              url[url.index("/", host_start):]]
    typed = ""
    for piece in pieces:
        desk.xdotool("type", "--delay", str(KEY_DELAY_MS), piece)
        typed += piece
        try:
            desk.wait_for(lambda: text_of(url_field) == typed, f"the URL field showing \"{typed}\"", timeout=10)
        except StepFailed:
            raise StepFailed(f"typed \"{typed}\", the URL field shows \"{text_of(url_field)}\"")

    expected = {"Host": server.host, "Port": str(server.port), "Database": server.database, "User": server.role}
    for name, value in expected.items():
        field = day.wait_shown(sheet, "text", name)
        desk.wait_for(lambda: text_of(field) == value, f"\"{value}\" in \"{name}\"", timeout=10)
    # A masked field gives away only its length.
    password = day.wait_shown(sheet, "password text", "Password")
    desk.wait_for(lambda: password.queryText().characterCount == len(server.password),
                  "the password's length in \"Password\"", timeout=10)
    if text_of(url_field) != url:
        raise StepFailed(f"the URL field changed to \"{text_of(url_field)}\" while the user was in it")
    desk.screenshot("typed")

    desk.key("Tab")
    normal = f"postgresql://{server.role}@{server.host}:{server.port}/{server.database}"
    desk.wait_for(lambda: text_of(url_field) == normal, f"\"{normal}\" in the URL field once it is left")

    desk.click(day.button(sheet, "Test Connection"))
    day.wait_shown(sheet, "label", "query (SELECT 1)", "the test's last stage")
    marks = [image.name for image in find_all(sheet(), "image", lambda name: name in ("passed", "failed"))]
    if marks != ["passed", "passed"]:
        raise StepFailed(f"the stages of the test are {marks}, not all green")
    for name in ("Cancel", "Add"):
        expect_inside(desk, "New Connection", day.button(sheet, name), f"the button \"{name}\"")
    desk.screenshot("tested")
    desk.click(day.button(sheet, "Cancel"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")


def shortened_url(day):
    """A URL typed key by key and then shortened by BackSpace: the parts taken out give Port and
    Database back the values the form had before the URL was edited, never the ones caught while
    typing, and Add saves those."""
    desk = day.desk
    desk.click(day.button(day.window, "New Connection"))
    sheet = lambda: desk.dialog("New Connection")
    desk.wait_for(sheet, "the \"New Connection\" sheet")
    database = day.wait_shown(sheet, "text", "Database")
    desk.click(database)
    desk.xdotool("type", "--delay", str(KEY_DELAY_MS), "shop")
    desk.wait_for(lambda: text_of(database) == "shop", "\"shop\" in \"Database\"")

    url_field = day.wait_shown(sheet, "text", "From URL")
    desk.click(url_field)
    desk.key("ctrl+a", "BackSpace")
    desk.wait_for(lambda: text_of(url_field) == "", "the emptied URL field")
    typed = "postgresql://bob@dbhost:5433/sales"
    desk.xdotool("type", "--delay", str(KEY_DELAY_MS), typed)
    fields = {name: day.wait_shown(sheet, "text", name) for name in ("Host", "Port", "Database", "User")}

    def expect_fields(expected, when):
        for name, value in expected.items():
            try:
                desk.wait_for(lambda: text_of(fields[name]) == value, f"\"{value}\" in \"{name}\"", timeout=10)
            except StepFailed:
                raise StepFailed(f"{when}, \"{name}\" shows \"{text_of(fields[name])}\", not \"{value}\"")

    expect_fields({"Host": "dbhost", "Port": "5433", "Database": "sales", "User": "bob"}, f"typed \"{typed}\"")
    shortened = "postgresql://bob@dbhost"
    desk.xdotool("key", "--delay", str(KEY_DELAY_MS), *["BackSpace"] * (len(typed) - len(shortened)))
    desk.wait_for(lambda: text_of(url_field) == shortened, f"\"{shortened}\" in the URL field", timeout=10)
    before = {"Host": "dbhost", "Port": "5432", "Database": "shop", "User": "bob"}
    expect_fields(before, f"shortened to \"{shortened}\"")
    desk.key("Tab")
    expect_fields(before, "after Tab")
    if text_of(url_field) != shortened:
        raise StepFailed(f"the URL field changed to \"{text_of(url_field)}\" once it was left")
    desk.screenshot("shortened")

    desk.click(day.button(sheet, "Add"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    stored = os.path.join(desk.data_dir, "connections.json")
    desk.wait_for(lambda: os.path.exists(stored) and "dbhost" in open(stored, encoding="utf-8").read(),
                  "the connection in connections.json")
    with open(stored, encoding="utf-8") as file:
        document = json.load(file)
    records = document if isinstance(document, list) else document.get("connections", [])
    saved = [(r["host"], r["port"], r["database"], r["user"]) for r in records if r.get("host") == "dbhost"]
    if saved != [("dbhost", 5432, "shop", "bob")]:
        raise StepFailed(f"saved {saved}, not dbhost:5432/shop as bob")


# A control that shows each page is in front, and that the page has settled.
PAGES = [
    ("General", "Grid page size (rows)"),
    ("Connections", "Keep-alive interval (seconds)"),
    ("Editor", "Font name"),
    ("Tools", "pg_dump"),
]


def preferences_pages(day):
    """Every page of the preferences window, with its Close button whole in the window."""
    desk = day.desk
    desk.shortcut("ctrl+comma")
    window = lambda: desk.dialog("Preferences")
    desk.wait_for(window, "the preferences window")
    for title, control in PAGES:
        desk.click(day.wait_shown(window, "page tab", title))
        day.wait_shown(window, "label", control, f"the page \"{title}\"")
        if title == "Tools":
            desk.wait_for(lambda: find(window(), "label", "Checking…") is None, "the tools' detection")
        expect_inside(desk, "Preferences", day.button(window, "Close"), f"Close on the page \"{title}\"")
        desk.screenshot(f"preferences-{title.lower()}")
    desk.key("Escape")
    desk.wait_for(lambda: window() is None, "the preferences window to close")


# The shortened URL saves a connection, so it comes last.
STEPS = [("typed-url", typed_url), ("preferences-pages", preferences_pages), ("shortened-url", shortened_url)]


if __name__ == "__main__":
    sys.exit(runner.main(STEPS))
