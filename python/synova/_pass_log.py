"""The training log of the command line's --log: "pass,max_error", then a "N,X" line per pass
written (X as "%f" writes it). Passes 1 to 1000 are all written; beyond them each pass written is
at least 0.25% larger than the one before, and the last pass is always written, so that
``synova plot`` draws the same curve from it as from the command line's log of the same run.
"""
import math

EVERY_PASS_UP_TO = 1000
SPACING_RATIO = 1.0025


class PassLog:
    def __init__(self, path):
        self._file = open(path, "w", encoding="ascii", newline="\n")
        self._file.write("pass,max_error\n")
        self._next = 1
        self._held = None

    def record(self, passes, max_error):
        if passes >= self._next:
            self._write(passes, max_error)
        else:
            self._held = (passes, max_error)

    def _write(self, passes, max_error):
        self._held = None
        if passes < EVERY_PASS_UP_TO:
            self._next = passes + 1
        else:
            spaced = math.ceil(passes * SPACING_RATIO)
            self._next = int(spaced) if spaced < 9.0e18 else passes + 1
        self._file.write("%d,%f\n" % (passes, max_error))

    def close(self):
        if self._held is not None:
            self._write(*self._held)
        self._file.close()
