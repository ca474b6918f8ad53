"""The files the runner writes (the JSON report, the charts): checked before any work, written
beside their target and renamed over it only once complete and checked, so that a full disk or
a stop never leaves half a file; through a symbolic link to the file it names, with the umask's
mode for a new file and an existing file's own mode; to the runner's standard output or error, or
a terminal or other device, as a stream."""

import os
import stat
import sys
import tempfile
import unicodedata

from ..base.errors import fail
from .process import printable, shown, temporary_folder

STREAMS = (1, 2)   # the runner's standard output and error, which a path may name (/dev/stdout)


def stream_of(path):
    """The descriptor of the runner's standard stream that `path` names (/dev/stdout, /proc/self/fd/2,
    a terminal it writes to), or None."""
    try:
        named = os.stat(path)
    except OSError:
        return None
    for fd in STREAMS:
        try:
            own = os.fstat(fd)
        except OSError:
            continue
        if (named.st_dev, named.st_ino) == (own.st_dev, own.st_ino):   # a file it was redirected to too
            return fd
    return None


def is_device(path):
    """Whether `path` names a character device (a terminal, /dev/null, /dev/full): written as a stream."""
    try:
        return stat.S_ISCHR(os.stat(path).st_mode)
    except OSError:
        return False


def check(option, path):
    """Fails with one line unless `path` can take what `option` writes: a file (through its links),
    a new one in a folder that can be written, or a stream; checked by opening, since permission
    bits do not bind every user; nothing is left behind."""
    if stream_of(path) is not None or is_device(path):
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_APPEND))
        except OSError as error:
            fail("cannot write %s: %s" % (path, error.strerror))
        return
    target = os.path.realpath(path)
    if os.path.isdir(target):
        fail("cannot write %s: is a directory" % path)
    if os.path.exists(target) and not stat.S_ISREG(os.stat(target).st_mode):
        fail("cannot write %s: not a regular file" % path)
    try:
        if os.path.exists(target):
            os.close(os.open(target, os.O_WRONLY | os.O_APPEND))
        tempfile.TemporaryFile(dir=os.path.dirname(target)).close()
    except OSError as error:
        fail("cannot write %s: %s" % (path, unwritable(os.path.dirname(path) or ".", error)))


# The kernel's own file systems: their folders take no files a user makes, whatever the error says
KERNEL_FILE_SYSTEMS = ("proc", "sysfs", "cgroup", "cgroup2", "debugfs", "tracefs", "securityfs", "pstore", "bpf",
                       "configfs", "devpts", "mqueue", "fusectl", "efivarfs", "binfmt_misc")


def file_system(path, mounts="/proc/self/mounts"):
    """The type of the file system that holds `path` (the mount point nearest it), or None."""
    real, found = os.path.realpath(path), (None, -1)
    try:
        with open(mounts) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split()
        if len(fields) < 3:
            continue
        point = fields[1].encode().decode("unicode_escape")   # the kernel writes a blank as \040
        if (real == point or real.startswith(point.rstrip("/") + "/")) and len(point) > found[1]:
            found = (fields[2], len(point))
    return found[0]


def unwritable(path, error):
    """Why folder `path` cannot be written, as `error` (an OSError there) says it, or, where it is in
    one of the kernel's own file systems (/proc, /sys), that it is: their errors say what does not apply."""
    kind = file_system(path)
    if kind in KERNEL_FILE_SYSTEMS:
        return "%s is in the kernel's %s file system, which holds no files of one's own: choose a folder on a disk" % (
            path, kind)
    return error.strerror or str(error)


def check_name(option, path):
    """Fails with one line on a path that holds a control character (a newline, an escape, a
    carriage return), which no message shows as it is and no gnuplot script can hold."""
    control = sorted({c for c in path if unicodedata.category(c) == "Cc"})
    if control:
        fail("--%s '%s' holds %s: choose a name without control characters" % (
            option.replace("_", "-"), shown(path), " and ".join("'%s'" % shown(c) for c in control)))


def same_file(first, second):
    """Whether two output paths end at one file (through links, or as one stream)."""
    a, b = os.path.realpath(first), os.path.realpath(second)
    if a == b:
        return True
    try:
        x, y = os.stat(first), os.stat(second)
    except OSError:
        return False
    return (x.st_dev, x.st_ino) == (y.st_dev, y.st_ino)


def check_space(paths, needed):
    """Fails with one line when the file system of any of `paths` (files, not streams) has fewer
    than `needed` bytes free for them: said before the rounds, not after them."""
    for path in paths:
        if stream_of(path) is not None or is_device(path):
            continue
        folder = os.path.dirname(os.path.realpath(path))
        try:
            found = os.statvfs(folder)
        except OSError:
            continue
        free = found.f_bavail * found.f_frsize
        if free < needed:
            fail("cannot write %s: its file system has %s bytes free, and the report needs about %s" % (
                path, "{:,}".format(free), "{:,}".format(needed)))


def new_mode():
    """The mode of a new file under the umask."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def produce(path, make, complete=None):
    """Writes `path` by `make(temporary path)`, which writes the whole file there: beside the file
    `path` leads to and renamed over it once `complete(temporary path)` (when given) finds it whole,
    or copied to the stream or device `path` names; a one-line error otherwise, with any old file
    kept and nothing left beside it."""
    fd = stream_of(path)
    streamed = fd is not None or is_device(path)
    target = os.path.realpath(path)
    held = temporary_folder("suite-out-") if streamed else None
    folder = held.name if held else os.path.dirname(target)
    temporary = None
    try:
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".%s." % os.path.basename(target),
                                             suffix=os.path.splitext(target)[1])
        os.close(handle)
        make(temporary)
        if complete is not None and not complete(temporary):
            fail("cannot write %s: the file came out incomplete (a full disk?)" % path)
        if streamed:
            copy_to_stream(temporary, path, fd)
            return
        with open(temporary, "rb+") as f:
            os.fsync(f.fileno())
        os.chmod(temporary, stat.S_IMODE(os.stat(target).st_mode) if os.path.exists(target) else new_mode())
        os.replace(temporary, target)
    except OSError as error:
        fail("cannot write %s: %s" % (path, error.strerror))
    finally:
        if temporary and os.path.exists(temporary):
            os.unlink(temporary)
        if held:
            held.cleanup()


def copy_to_stream(source, path, fd):
    """Copies the file `source` to the runner's stream `fd`, or to the device `path` when fd is None."""
    if fd == 1:
        sys.stdout.flush()
    out = os.open(path, os.O_WRONLY | os.O_APPEND) if fd is None else fd
    try:
        with open(source, "rb") as f:
            while True:
                block = f.read(1 << 16)
                if not block:
                    break
                while block:
                    block = block[os.write(out, block):]
    finally:
        if fd is None:
            os.close(out)


def write_text(path, text):
    """Writes `text` (a string, or a function that makes it once the file beside is open) into
    `path` as produce does, every character that does not print escaped (see process.printable),
    as the file may be a terminal or be shown on one."""
    written = []

    def make(temporary):
        written.append(printable(text() if callable(text) else text).encode())
        with open(temporary, "wb") as f:
            f.write(written[0])
    produce(path, make, lambda temporary: os.path.getsize(temporary) == len(written[0]))


PNG_START = b"\x89PNG\r\n\x1a\n"
PNG_END = b"\x00\x00\x00\x00IEND\xaeB`\x82"   # the empty IEND chunk that closes every PNG


def image_complete(path):
    """Whether the chart file at `path` is whole: a PNG from its signature to its IEND chunk, an
    SVG up to its closing tag."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    if data.startswith(PNG_START):
        return data.endswith(PNG_END)
    return data.rstrip().endswith(b"</svg>")
