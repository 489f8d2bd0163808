"""Files in and out: a CSV imported into a new table, a backup, and the new table dropped."""

from desktop import StepFailed


def import_file(day):
    raise StepFailed("not written yet")


def back_up(day):
    raise StepFailed("not written yet")


def drop_table(day):
    raise StepFailed("not written yet")
