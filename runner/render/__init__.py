"""Reports as documents of typed blocks and their renderers (text, Markdown, HTML, CSV), the tables
of each report kind, the charts, and the writing of a report in every format asked for."""
