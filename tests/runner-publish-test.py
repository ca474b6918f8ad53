"""Tests of publishing a report: the outputs refused before any work when two would write one file,
each file format made from the report's JSON form and written whole, and the tables printed and
the exit status whatever happens to a file."""

import contextlib
import io
import json
import os
import tempfile
import unittest
import unittest.mock

import runner_fixtures as fx
from runner.commands import publish
from runner.records import loader
from runner.base.errors import SuiteError
from runner.commands.plans import Format, Output


class PublishTest(unittest.TestCase):
    def test_clashing_outputs_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            same, chart = os.path.join(tmp, "r.png"), os.path.join(tmp, "c.png")
            os.symlink(same, os.path.join(tmp, "link.png"))
            cases = [  # outputs, whether --breakdown, the refusal (None: accepted)
                ((Output(Format.JSON, same), Output(Format.CHART, same)), False, "--json and --chart would write one file"),
                ((Output(Format.JSON, os.path.join(tmp, "link.png")), Output(Format.CHART, same)), False,
                 "--json and --chart would write one file"),
                ((Output(Format.JSON, os.path.join(tmp, "c-breakdown.png")), Output(Format.CHART, chart)), True,
                 "--json and --chart would write one file"),
                ((Output(Format.JSON, os.path.join(tmp, "c-breakdown.png")), Output(Format.CHART, chart)), False, None),
                ((Output(Format.CHART, os.path.join(tmp, "c.pdf")),), False, "--chart writes .png or .svg files"),
                ((Output(Format.JSON, os.path.join(tmp, "r.json")), Output(Format.CHART, chart)), False, None),
            ]
            for outputs, breakdown, refusal in cases:
                with self.subTest(outputs=outputs, breakdown=breakdown):
                    if refusal is None:
                        publish.refuse_clashes(outputs, breakdown)
                        continue
                    with self.assertRaises(SuiteError) as caught:
                        publish.refuse_clashes(outputs, breakdown)
                    self.assertIn(refusal, str(caught.exception))

    def publish(self, result, outputs):
        """publish's status, standard output and standard error."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = publish.publish(result, outputs, lambda made: "tables of %d" % len(made.programs))
        return status, out.getvalue(), err.getvalue()

    def test_outputs_and_status(self):
        made = fx.report([fx.result("pairs-serial", [1.0])])
        failed = fx.report([fx.result("pairs-serial", [1.0])])
        failed.failures = ["pairs-serial: wrong line"]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            status, out, err = self.publish(made, (Output(Format.JSON, path),))
            self.assertEqual((status, out), (0, "tables of 1\n"))
            self.assertEqual(loader.load(path), made)
            self.assertEqual(self.publish(failed, (Output(Format.JSON, path),))[:2], (1, "tables of 1\n"))
            missing = os.path.join(tmp, "no", "r.json")
            status, out, err = self.publish(made, (Output(Format.JSON, missing),))
            self.assertEqual((status, out), (2, "tables of 1\n"))   # the tables whatever happened to the file
            self.assertIn("suite: cannot write %s" % missing, err)
            self.assertFalse(os.path.exists(os.path.dirname(missing)))

    def test_a_format_is_its_text_from_the_json_form(self):
        made = fx.report([fx.result("pairs-serial", [1.0]), fx.result("qs-serial", [2.0])])
        seen = []

        def rows_text(data):
            seen.append(data)
            return "".join("%s %s\n" % (p["program"], p["summary"]["median_s"]) for p in data["programs"])
        with tempfile.TemporaryDirectory() as tmp, unittest.mock.patch.dict(publish.RENDERERS,
                                                                             {Format.JSON: rows_text}):
            path = os.path.join(tmp, "r.txt")
            with open(path, "w") as f:
                f.write("the old file\n")
            self.assertEqual(self.publish(made, (Output(Format.JSON, path),))[0], 0)
            with open(path) as f:
                self.assertEqual(f.read(), "pairs-serial 1.0\nqs-serial 2.0\n")
            self.assertEqual(list(seen[0])[0], "format")
            self.assertEqual(seen[0], json.loads(loader.to_json(made)))

            def broken(data):
                raise SuiteError("cannot make the table")
            publish.RENDERERS[Format.JSON] = broken
            status, _, err = self.publish(made, (Output(Format.JSON, path),))
            self.assertEqual(status, 2)
            self.assertIn("cannot make the table", err)
            with open(path) as f:
                self.assertEqual(f.read(), "pairs-serial 1.0\nqs-serial 2.0\n")   # the old file kept whole
            self.assertEqual(sorted(os.listdir(tmp)), ["r.txt"])   # nothing left beside it


if __name__ == "__main__":
    unittest.main(verbosity=2)
