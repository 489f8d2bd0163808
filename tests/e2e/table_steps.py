"""The table tab: a page of the fixture table, the filter bar, and an edit persisted."""

from desktop import StepFailed


def open_table(day):
    raise StepFailed("not written yet")


def filter_rows(day):
    raise StepFailed("not written yet")


def edit_cell(day):
    raise StepFailed("not written yet")
