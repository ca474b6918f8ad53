"""The suite's runner: builds the ten sorting programs, runs and checks them, and reports and
compares their times. `./suite` is its command; each module holds one part of the job."""
