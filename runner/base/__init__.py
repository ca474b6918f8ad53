"""What every folder shares: the errors, the typed values, the table of programs, the OpenMP runtimes
and inputs, the statistics, and the frozen plans that the command line makes."""
