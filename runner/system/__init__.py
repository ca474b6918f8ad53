"""Plumbing of processes and the machine: starting, bounding and reaping programs, the guardian,
other runners measuring here, the machine's facts, the build, the revision, files and standard streams."""
