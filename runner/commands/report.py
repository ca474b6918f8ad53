"""`suite report FILE`: a report file of any kind read back and rendered again in any form (the
text as its command printed it, Markdown, CSV, an HTML page), printed or written as every report
is, with its chart drawn again where asked."""

import os
import sys

from ..system import build, files, streams
from ..render import formats
from . import publish
from ..records import loader, readback
from ..base.errors import SuiteError, fail
from .plans import Format, Output
from ..system.process import printable, step


def replay(path, form="text", output=None, wide=False, chart_path=None):
    """`suite report FILE`: the report recorded in `path` rendered as `form`, printed or written
    into `output`, and with `chart_path` its chart drawn again there (checked before anything is
    read); returns the report's own exit status: 1 when it recorded failures, else 0, or 2 when
    the chart could not be drawn."""
    outputs = (Output(Format.CHART, chart_path),) if chart_path else ()
    if chart_path:
        publish.refuse_clashes(outputs, inputs=(("FILE", path),))
        build.check_tools(None, dict(os.environ), True)
        publish.check_outputs(outputs)
    kind, data = readback.read(path)
    if chart_path and kind == "compare":
        fail("--chart draws a run's, a scale report's or a count report's chart; a comparison has none")
    drawn = [made for o in outputs for made in publish.written(o, kind == "run" and bool(data.get("breakdown")))]
    publish.refuse_clashes(outputs, bool(drawn[1:]), inputs=(("FILE", path),))   # the breakdown's file too
    for made in drawn:
        if output and files.same_file(output, made):
            fail("--output and --chart would write one file, %s: give each its own" % made)
    status = 0
    if chart_path:
        record = loader.load(path) if kind == "run" else readback.typed(kind, data, path)
        for made, draw in publish.writes(outputs[0], record):
            try:
                draw()
                step("wrote " + made)
            except SuiteError as error:
                print(streams.refusal(error), file=sys.stderr, flush=True)
                status = 2
    if output:
        files.write_text(output, lambda: formats.rendered(form, data, wide))
    else:
        print(printable(formats.rendered(form, data, wide)), end="")
    return status or (1 if data.get("failures") else 0)
