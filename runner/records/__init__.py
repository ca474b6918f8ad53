"""The report records (run, scale, count, compare), their JSON form, and a report file read back and
checked."""
