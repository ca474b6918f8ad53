"""The source tree's revision a run was made from: its git commit, when that was committed, and
whether the tree's tracked files differed from it, so that one machine's runs can be read in
commit order (history.py). None where the tree is no git checkout or git is missing."""

import re
import subprocess

from ..records.run_report import Revision

GIT_TIMEOUT_S = 30   # far above what three small git commands take on any checkout
COMMIT = re.compile(r"^[0-9a-f]{40}(?:[0-9a-f]{24})?$")


def git(source_dir, *argv):
    """What git `argv` prints in `source_dir`, stripped; None when it fails or is missing."""
    try:
        done = subprocess.run(["git", "-C", source_dir] + list(argv), capture_output=True, text=True,
                              timeout=GIT_TIMEOUT_S, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return done.stdout.strip() if done.returncode == 0 else None


def of(source_dir):
    """The Revision of the checkout at `source_dir` now, or None."""
    commit = git(source_dir, "rev-parse", "HEAD")
    if commit is None or not COMMIT.match(commit):
        return None
    changed = git(source_dir, "status", "--porcelain", "--untracked-files=no")
    return Revision(commit=commit, committed=git(source_dir, "log", "-1", "--format=%cI", commit) or None,
                    dirty=None if changed is None else bool(changed))
