"""The SQL tab: an error from the server, a capped result, and its export."""

from desktop import StepFailed


def sql_tab(day):
    raise StepFailed("not written yet")


def export_result(day):
    raise StepFailed("not written yet")
