"""The one error the runner stops on: a condition that ends the command with a one-line message."""


class SuiteError(Exception):
    """A condition that stops the runner with a one-line message (exit status 2)."""


def fail(message):
    """Stops the runner with `message`."""
    raise SuiteError(message)
