"""What the package's tests share: the built program, the examples, numbers written as text that
reads back to the same float32, and the command line run on files."""
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
PROGRAM = os.environ.get("SYNOVA_PROGRAM", "synova")
BUILD = pathlib.Path(os.environ.get("SYNOVA_BUILD", SOURCE / "build"))


def exact(value):
    """A float32's shortest text, which reads back as the same float."""
    return np.format_float_positional(np.float32(value), unique=True, trim="-")


def write_rows(path, rows):
    """A file of rows of numbers, each read back exactly."""
    with open(path, "w") as f:
        for row in np.atleast_2d(rows):
            f.write(" ".join(exact(v) for v in row) + "\n")


def synova(*args, cwd=None, check=True):
    """The built program's output; fails the test on a status other than 0 or 1 with check."""
    done = subprocess.run([PROGRAM, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=240)
    if check and done.returncode not in (0, 1):
        pytest.fail("synova %s: status %d\n%s" % (" ".join(map(str, args)), done.returncode, done.stderr))
    return done


def outcome_line(text):
    """'converged in N passes, max error X' or 'not converged after ...' of `synova train`."""
    match = re.search(r"^(converged in|not converged after) (\d+) passes, max error (\S+)$", text, re.M)
    assert match, text
    return match.group(1) == "converged in", int(match.group(2)), match.group(3)


def spread(count, seed, low, high):
    """Deterministic float32 values in [low, high)."""
    return np.random.RandomState(seed).uniform(low, high, count).astype(np.float32)


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)
