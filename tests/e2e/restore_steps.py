"""The end of the day: a production restore, and the next start finding the tabs again."""

from desktop import StepFailed


def restore(day):
    raise StepFailed("not written yet")


def restart(day):
    raise StepFailed("not written yet")
