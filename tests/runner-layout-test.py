#!/usr/bin/env python3
"""Tests of the runner's layout: its modules import one another without a circle, each at its top
(a module's imports say what it builds on), and every report form is one entry of the forms' table
that the command line offers."""
import argparse
import ast
import os
import unittest

import runner_fixtures  # noqa: F401  (the runner's package on the path)
from runner import cli, formats, plans, publish

RUNNER = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "runner")


def imports():
    """Each runner module -> (the runner modules it imports, the lines of its imports inside a function)."""
    found = {}
    for name in sorted(os.listdir(RUNNER)):
        if not name.endswith(".py"):
            continue
        with open(os.path.join(RUNNER, name)) as f:
            tree = ast.parse(f.read())
        inner = {node.lineno for function in ast.walk(tree) if isinstance(function, (ast.FunctionDef, ast.Lambda))
                 for node in ast.walk(function) if isinstance(node, (ast.Import, ast.ImportFrom))}
        used = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                used |= {node.module} if node.module else {a.name for a in node.names}
        found[name[:-3]] = (used, inner)
    return found


def circle(graph):
    """A circle of imports in `graph` (module -> the modules it imports) as a list of modules, or None."""
    state = {}

    def walk(module, path):
        state[module] = "open"
        for other in sorted(graph.get(module, ())):
            if state.get(other) == "open":
                return path[path.index(other):] + [other]
            if other not in state:
                found = walk(other, path + [other])
                if found:
                    return found
        state[module] = "done"
        return None
    for module in sorted(graph):
        found = module not in state and walk(module, [module])
        if found:
            return found
    return None


class LayoutTest(unittest.TestCase):
    def test_no_circle(self):
        graph = {name: used for name, (used, _) in imports().items()}
        self.assertIsNone(circle(graph))
        # the check finds a circle where there is one
        self.assertEqual(circle({"a": {"b"}, "b": {"c"}, "c": {"a"}}), ["a", "b", "c", "a"])
        self.assertIsNone(circle({"a": {"b", "c"}, "b": {"c"}, "c": set()}))

    def test_imports_at_the_top(self):
        # process.py imports ctypes where it asks the kernel for a subreaper, as a libc without it is no error
        inner = {name: lines for name, (_, lines) in imports().items() if lines and name != "process"}
        self.assertEqual(inner, {})

    def test_every_form_is_one_entry(self):
        # Each export of the forms' table is a format a command writes, an option of each command that
        # writes reports, and a form `suite report --format` renders.
        options = {}
        for command, entry in cli.COMMANDS.items():
            parser = argparse.ArgumentParser()
            entry.options(parser)
            options[command] = {o for action in parser._actions for o in action.option_strings}
        for name in formats.EXPORTS:
            self.assertIn(plans.Format(name), publish.RENDERERS)
            for command in ("run", "scale", "count", "compare"):
                self.assertIn("--" + name, options[command])
            self.assertNotIn("--" + name, options["report"])   # it takes --format
        self.assertEqual(set(formats.FORMS), set(formats.EXPORTS) | {"text"})
        self.assertEqual(set(cli.COMMANDS), {"list", "run", "scale", "count", "compare", "report", "history", "slurm"})


if __name__ == "__main__":
    unittest.main()
