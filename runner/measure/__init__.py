"""The measuring session: the rounds and their stopping rules, the floors and their probes, the
checks of each run against the oracle, the work counts and the simulated caches."""
