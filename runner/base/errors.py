"""The one error the runner stops on: a condition that ends the command with a one-line message;
how a number from outside is shown in one."""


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
