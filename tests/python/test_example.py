"""The Python example of examples/python: run as the guide runs it, it prints what the guide shows
and writes the training log that is shipped beside it."""
import os
import shutil
import subprocess
import sys

import synova
from conftest import EXAMPLES, SOURCE


def guide_block(kind, name):
    """The lines of the guide's block of that kind and name."""
    lines = (SOURCE / "MANUAL.DOC").read_text(encoding="utf-8").splitlines()
    header = "  --- %s: %s " % (kind, name)
    start = next(i for i, line in enumerate(lines) if line.startswith(header))
    block = []
    for line in lines[start + 1:]:
        if not line.startswith("  |"):
            break
        block.append(line[4:])
    return block


def test_the_iris_example_prints_what_the_guide_shows_and_writes_the_shipped_log(tmp_path):
    script = tmp_path / "iris.py"
    shutil.copy(EXAMPLES / "python" / "iris.py", script)
    package = os.path.dirname(os.path.dirname(os.path.abspath(synova.__file__)))
    done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=240,
                          env=dict(os.environ, PYTHONPATH=package, PYTHONDONTWRITEBYTECODE="1"))
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert done.stdout.splitlines() == guide_block("output", "python/iris.py")
    assert (tmp_path / "iris-fit.csv").read_bytes() == (EXAMPLES / "python" / "iris-fit.csv").read_bytes()
