"""The suite's runner: builds the ten sorting programs, runs and checks them, and reports and
compares their times. `./suite` is its command (cli.py, one entry per command); its folders, each
building only on those below it: commands/ (each command's work), render/ (reports as documents
and their formats, the charts), measure/ (the measuring session, its rounds and probes), system/
(processes, the machine, the build, files and streams), records/ (the report records and their
reader), base/ (errors, typed values, the table of programs, statistics, the commands' plans)."""
