"""Chords with Ctrl in the SQL editor, pressed through the X server on a US, a French and a German
keyboard: a chord that is no command's key types nothing (X11 gives Ctrl with most symbol and
digit keys their character, which the editor once inserted), nor takes part in a dead key's
composing, while the same keys without Ctrl, AltGr's characters and a dead key still type. In a line edit, chords with Ctrl and a keypad key,
Alt or Super type nothing either (Qt's fields refuse the text only with Ctrl or Ctrl+Shift alone).

The step needs a connected connection; it opens an SQL tab of its own, and leaves the keyboard as
it found it."""

import subprocess

import sql_steps
from desktop import StepFailed, find, text_of

SQL = "SELECT 1"

# AltGr on the French and German keyboards.
ALTGR = "ISO_Level3_Shift"

# Per layout: Ctrl chords over its symbol and digit keys, none of them a command's key nor the
# editor's own (Ctrl+1 to 9 switch tabs, Ctrl+, opens the preferences, Ctrl+/ comments, Ctrl+-
# zooms: those act as they should), then keys typed without Ctrl and what they type. The names are
# xdotool's, which presses Shift or AltGr as the symbol needs on the first key that has it: a
# chord's symbol is one it finds without AltGr (the French "$", "<" and "µ" it finds with AltGr,
# and a chord with Ctrl and AltGr types AltGr's character).
LAYOUTS = [
    ("us", [
        "ctrl+semicolon", "ctrl+apostrophe", "ctrl+equal", "ctrl+0", "ctrl+grave", "ctrl+bracketleft",
        "ctrl+backslash", "ctrl+exclam", "ctrl+numbersign", "ctrl+dollar", "ctrl+percent", "ctrl+ampersand",
        "ctrl+asterisk", "ctrl+parenleft", "ctrl+parenright", "ctrl+plus", "ctrl+colon", "ctrl+quotedbl",
        "ctrl+less", "ctrl+greater", "ctrl+question", "ctrl+at", "ctrl+asciitilde",
    ], [
        ("semicolon apostrophe equal 0 exclam", ";'=0!"),
    ]),
    ("fr", [
        "ctrl+twosuperior", "ctrl+ampersand", "ctrl+eacute", "ctrl+quotedbl", "ctrl+apostrophe",
        "ctrl+parenleft", "ctrl+egrave", "ctrl+underscore", "ctrl+ccedilla", "ctrl+agrave", "ctrl+parenright",
        "ctrl+equal", "ctrl+semicolon", "ctrl+colon", "ctrl+exclam", "ctrl+ugrave", "ctrl+asterisk",
        "ctrl+section", "ctrl+percent",
    ], [
        ("ampersand eacute parenleft egrave ccedilla semicolon colon", "&é(èç;:"),
        (f"{ALTGR}+agrave {ALTGR}+eacute {ALTGR}+quotedbl {ALTGR}+e", "@~#€"),
        # A chord takes no part in a dead key's composing: Ctrl+^ starts none, and Ctrl+G drops
        # the ^ pending before it rather than typing "ĝ".
        ("ctrl+dead_circumflex e", "e"),
        ("dead_circumflex ctrl+g", ""),
        ("dead_circumflex e", "ê"),
    ]),
    ("de", [
        "ctrl+quotedbl", "ctrl+section", "ctrl+dollar", "ctrl+percent", "ctrl+ampersand", "ctrl+parenleft",
        "ctrl+parenright", "ctrl+equal", "ctrl+0", "ctrl+ssharp", "ctrl+question", "ctrl+udiaeresis",
        "ctrl+odiaeresis", "ctrl+adiaeresis", "ctrl+numbersign", "ctrl+apostrophe", "ctrl+less",
        "ctrl+greater", "ctrl+semicolon", "ctrl+colon", "ctrl+asterisk",
    ], [
        ("quotedbl ssharp odiaeresis numbersign", "\"ßö#"),
        (f"{ALTGR}+q {ALTGR}+e {ALTGR}+7 {ALTGR}+ssharp", "@€{\\"),
        ("dead_acute e", "é"),
    ]),
]


def keyboard(desk):
    """What the X server's keyboard is now: the names it was made from (setxkbmap -query) as
    setxkbmap's arguments, and the whole keymap as xkbcomp writes it, with any change made since."""
    query = subprocess.run(["setxkbmap", "-display", desk.display, "-query"], env=desk.env, capture_output=True,
                           text=True, check=True, timeout=30).stdout
    fields = {name.strip(): value.strip()
              for name, _, value in (line.partition(":") for line in query.splitlines())}
    names = [arg for name, flag in (("rules", "-rules"), ("model", "-model"), ("layout", "-layout"),
                                    ("variant", "-variant"), ("options", "-option")) if fields.get(name)
             for arg in (flag, fields[name])]
    dump = subprocess.run(["xkbcomp", "-xkb", desk.display, "-"], env=desk.env, capture_output=True, text=True,
                          check=True, timeout=30).stdout
    return names, dump


def set_layout(desk, *args):
    subprocess.run(["setxkbmap", "-display", desk.display, *args], env=desk.env, check=True, timeout=30)


def restore_keyboard(desk, found):
    names, dump = found
    set_layout(desk, *names)
    subprocess.run(["xkbcomp", "-w", "0", "-", desk.display], input=dump, env=desk.env, capture_output=True,
                   text=True, check=True, timeout=30)


def ctrl_chords(day):
    """The SQL editor holding "SELECT 1", the caret at its end: per layout, every chord of the table
    leaves the text as it was, and the keys typed after them add what they type. The text is read
    once per layout, when what was typed last has arrived."""
    desk = day.desk
    desk.shortcut("ctrl+t")
    editor = desk.wait_for(lambda: find(day.window(), "text", "SQL editor",
                                        predicate=lambda node: text_of(node) == ""),
                           "an empty editor in a new SQL tab")
    found = keyboard(desk)
    try:
        for layout, chords, typed in LAYOUTS:
            set_layout(desk, "-layout", layout)
            sql_steps.put_text(day, editor, SQL)
            desk.key(*chords)
            expected = SQL
            for keys, text in typed:
                desk.key(*keys.split())
                expected += text
            # What was typed last (a character typed once) comes after every chord: once it is in,
            # so is what the chords did.
            shown = desk.wait_for(lambda: text_of(editor) if text_of(editor).endswith(expected[-1]) else None,
                                  f"the editor ending in {expected[-1]!r} on the {layout} layout")
            if shown != expected:
                raise StepFailed(f"on the {layout} layout the editor holds {shown!r}, not {expected!r}: a Ctrl "
                                 "chord typed, or a key without Ctrl did not")
    finally:
        restore_keyboard(desk, found)


# Chords Qt's own fields typed: with Ctrl and a keypad key, Alt or Super held.
FIELD_CHORDS = ["ctrl+KP_Add", "ctrl+KP_Subtract", "ctrl+alt+semicolon", "ctrl+super+0"]


def field_chords(day):
    """The object browser's search field, empty: the chords type nothing, a key without Ctrl types
    after them."""
    desk = day.desk
    field = day.wait_shown(day.window, "text", "Search objects")
    desk.click(field)
    desk.key(*FIELD_CHORDS, "x")
    shown = desk.wait_for(lambda: text_of(field) if text_of(field).endswith("x") else None,
                          "the search field ending in 'x'")
    if shown != "x":
        raise StepFailed(f"the search field holds {shown!r}, not 'x': a Ctrl chord typed")
    desk.key("BackSpace")
    desk.wait_for(lambda: text_of(field) == "", "the search field empty again")


STEPS = [
    ("ctrl-chords", ctrl_chords),
    ("field-chords", field_chords),
]
