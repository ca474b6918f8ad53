"""The one error the runner stops on: a condition that ends the command with a one-line message;
how a number from outside, and what was wrong with a file read, are shown in one."""

import json


class SuiteError(Exception):
    """A condition that stops the runner with a one-line message (exit status 2)."""


def fail(message):
    """Stops the runner with `message`."""
    raise SuiteError(message)


FIGURE_DIGITS = 20   # a number longer than this is named by its length in a refusal, not echoed


def figure(value):
    """A number from outside (an int or its digits) as a refusal shows it: whole up to
    FIGURE_DIGITS characters, else by its length, which is all a reader needs of 300 digits."""
    text = value if isinstance(value, str) else "%d" % value
    if len(text) > FIGURE_DIGITS:
        return "a number of %s digits" % "{:,}".format(len(text.lstrip("-")))
    return text


def reading_error(error):
    """What a failed read of JSON found, in a reader's words rather than the exception's name: the
    text that is not JSON, a member it lacks, or what a member held."""
    if isinstance(error, json.JSONDecodeError):
        return "not JSON: %s" % error.msg
    if isinstance(error, KeyError):
        return "no member %s" % (error.args[0] if error.args else "")
    if isinstance(error, OSError):
        return error.strerror or str(error)
    return str(error)
