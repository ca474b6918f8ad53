"""What each command does once its plan is made: `suite run`, `scale`, `count`, `compare`, `report`,
`history` and `slurm`, each measuring through measure/ and writing its report through render/."""
