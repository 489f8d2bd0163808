"""The first steps of the day: an empty start, a connection made from a URL, and connecting."""

import os
import subprocess

from desktop import StepFailed, find_all, text_of


def first_start(day):
    day.desk.start_program()
    day.wait_shown(day.window, "label", "No Connections")


def new_connection(day):
    desk, server = day.desk, day.server
    desk.click(day.button(day.window, "New Connection"))
    sheet = lambda: desk.dialog("New Connection")
    desk.wait_for(sheet, "the \"New Connection\" sheet")
    url_field = day.wait_shown(sheet, "text", "From URL")
    desk.click(url_field)
    desk.paste(server.url())
    # The field keeps what the user put in while the user is in it; Return takes the password out.
    desk.wait_for(lambda: text_of(url_field) == server.url(), "the pasted URL")
    desk.key("Return")
    desk.wait_for(lambda: server.password not in text_of(url_field) and server.role in text_of(url_field),
                  "the URL without its password")
    # A masked field does not give its text away, not even to a screen reader; that it holds the
    # password shows in the test below and in the keyring.
    password = day.wait_shown(sheet, "password text", "Password")
    if server.password in text_of(password):
        raise StepFailed("the password field shows the password")
    desk.click(day.button(sheet, "Test Connection"))
    day.wait_shown(sheet, "label", "query (SELECT 1)", "the test's last stage")
    marks = [image.name for image in find_all(sheet(), "image", lambda name: name in ("passed", "failed"))]
    if marks != ["passed", "passed"]:
        raise StepFailed(f"the stages of the test are {marks}, not all green")
    desk.click(day.button(sheet, "Add"))
    desk.wait_for(lambda: sheet() is None, "the sheet to close")
    stored = os.path.join(desk.data_dir, "connections.json")
    desk.wait_for(lambda: os.path.exists(stored) and server.role in open(stored).read(),
                  "the connection in connections.json")
    if server.password in open(stored).read():
        raise StepFailed("the password was written to connections.json")
    found = subprocess.run(["secret-tool", "search", "--all", "server", "com.vantrell.pelidor"],
                           env=desk.env, capture_output=True, text=True, timeout=60)
    if server.password not in found.stdout:
        raise StepFailed("the password is not in the keyring")


def connect(day):
    desk, server = day.desk, day.server
    desk.click(day.connection_row())
    desk.wait_for(lambda: server.backends_of_role() > 0, "a backend of the program's role")
    day.wait_object_row("shop")
