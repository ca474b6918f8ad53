#!/usr/bin/env python3
"""Tests of the runner's layout: its modules import one another without a circle, each at its top
(a module's imports say what it builds on) and only from its own folder and those below it, and
every report form is one entry of the forms' table
that the command line offers."""
import argparse
import ast
import os
import unittest

import runner_fixtures  # noqa: F401  (the runner's package on the path)
from runner import cli
from runner.render import formats
from runner.commands import publish
from runner.commands import plans

RUNNER = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "runner")
# The runner's folders from the bottom up: a module builds on its own folder and those below it;
# the command line (cli.py), above them all, on any.
LAYERS = ("base", "records", "system", "measure", "render", "commands")
# What a module takes from a folder above its own, and why: the checks of a report read back hold
# its fields against each folder's vocabulary (the cautions' text, the runtimes, the data's shapes).
ABOVE = {"records.report_checks": {"measure.caution_text", "measure.counting", "measure.shapes", "system.runtimes"}}


def imports():
    """Each runner module (by its dotted name below runner/) -> (the runner modules it imports, the lines
    of its imports inside a function)."""
    found = {}
    for folder, _, names in sorted(os.walk(RUNNER)):
        package = os.path.relpath(folder, RUNNER).replace(os.sep, ".").strip(".")
        for name in sorted(names):
            if not name.endswith(".py") or name == "__init__.py":
                continue
            with open(os.path.join(folder, name)) as f:
                tree = ast.parse(f.read())
            inner = {node.lineno for function in ast.walk(tree) if isinstance(function, (ast.FunctionDef, ast.Lambda))
                     for node in ast.walk(function) if isinstance(node, (ast.Import, ast.ImportFrom))}
            used = set()
            for node in ast.walk(tree):
                if isinstance(node, ast.ImportFrom) and node.level:
                    base = package.split(".")[:len(package.split(".")) - (node.level - 1)] if package else []
                    stem = [p for p in base + (node.module.split(".") if node.module else []) if p]
                    used |= {".".join(stem)} if node.module and ".".join(stem) in modules() else {
                        ".".join(stem + [a.name]) for a in node.names}
            found[".".join(p for p in (package, name[:-3]) if p)] = (used, inner)
    return found


def modules():
    """The dotted names of the runner's modules below runner/."""
    made = set()
    for folder, _, names in os.walk(RUNNER):
        package = os.path.relpath(folder, RUNNER).replace(os.sep, ".").strip(".")
        made |= {".".join(p for p in (package, n[:-3]) if p) for n in names if n.endswith(".py") and n != "__init__.py"}
    return made


def layer(module):
    """Where `module` (a dotted name below runner/) stands among LAYERS: a module outside them above all."""
    folder, _, rest = module.partition(".")
    return LAYERS.index(folder) if rest and folder in LAYERS else len(LAYERS)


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
        found = imports()
        inner = {name: lines for name, (_, lines) in found.items() if lines}
        self.assertEqual(inner, {})
        # every module is read, and each import names a module that is there
        self.assertEqual(set(found), modules())
        self.assertLessEqual(set().union(*(used for used, _ in found.values())), modules())

    def test_folders_build_on_those_below(self):
        found = imports()
        above = {module: {other for other in used if layer(other) > layer(module)} for module, (used, _) in found.items()}
        self.assertEqual({module: others for module, others in above.items() if others}, ABOVE)
        self.assertEqual({module for module in found if layer(module) == len(LAYERS)}, {"cli"})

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
