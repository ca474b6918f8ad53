"""The one table of the forms a report is rendered in, keyed by the format's name: each form's
renderer (a document to its text), the help of the option that writes it beside a command's JSON
(none for the text, which the commands print) and whether it draws charts, which need gnuplot.
A new form is one entry here and its format in plans.Format."""

from dataclasses import dataclass
from typing import Callable

from . import documents, export_csv, export_html, export_markdown, export_text
from ..records import readback


@dataclass(frozen=True)
class Form:
    """A form of a report: its renderer, its option's help (None: no option) and whether it draws charts."""
    render: Callable
    help: str | None
    charts: bool = False


FORMS = {"text": Form(export_text.render, None),
         "markdown": Form(export_markdown.render, "write the tables as Markdown (GitHub's tables)"),
         "csv": Form(export_csv.render, "write every figure as CSV, one row per record"),
         "html": Form(export_html.render, "write one HTML page with the tables and the charts, needing nothing else "
                                          "to open", charts=True)}

# The forms written beside a command's JSON, each by its option.
EXPORTS = {name: form for name, form in FORMS.items() if form.help}


def rendered(name, data, wide=False):
    """The report in its JSON form `data` rendered as the form `name`, from the typed record that
    form holds (with --wide's columns when `wide`)."""
    kind = readback.kind_of(data)
    return FORMS[name].render(documents.of(kind, readback.typed(kind, data), wide))
