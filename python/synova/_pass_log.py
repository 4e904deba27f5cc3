"""The training log of the command line's --log, byte for byte: the header "pass,max_error,mse,
within" (then ",val_max_error,val_mse,val_within" with validation pairs) and a line per pass
written, the largest error as "%f" writes it, the mean squared error as the shortest decimal that
reads back as the same double, the pairs within. Passes 1 to 1000 are all written; beyond them
each pass written is at least 0.25% larger than the one before; the last pass is always written,
and so is the best validation pass so far once a later pass is written.
"""
import decimal
import math

EVERY_PASS_UP_TO = 1000
SPACING_RATIO = 1.0025


def exact_double(value):
    """The shortest decimal that reads back as the double, in the shorter of the plain and the
    exponent forms (the plain one on a tie), as C++'s std::to_chars writes it."""
    sign, digits, exponent = decimal.Decimal(repr(float(value))).normalize().as_tuple()
    text = "".join(map(str, digits))
    if text == "0":
        exponent = 0
    if exponent >= 0:
        plain = text + "0" * exponent
    elif len(text) + exponent > 0:
        plain = text[:len(text) + exponent] + "." + text[len(text) + exponent:]
    else:
        plain = "0." + "0" * -(len(text) + exponent) + text
    power = len(text) - 1 + exponent
    scientific = text[0] + ("." + text[1:] if len(text) > 1 else "") + "e%s%02d" % ("-" if power < 0 else "+",
                                                                                  abs(power))
    shortest = scientific if len(scientific) < len(plain) else plain
    return ("-" if sign else "") + shortest


class PassLog:
    def __init__(self, path, validation):
        self._file = open(path, "w", encoding="ascii", newline="\n")
        self._validation = validation
        self._file.write("pass,max_error,mse,within,val_max_error,val_mse,val_within\n" if validation
                         else "pass,max_error,mse,within\n")
        self._next = 1
        self._held = None       # the last pass recorded and not written
        self._held_best = None  # the best validation pass, not written

    def record(self, passes, training, validation=None, best=False):
        """Every pass, in order; best: it is the best validation pass so far."""
        line = (passes, training, validation)
        if best:
            self._held_best = None
        if passes >= self._next:
            self._write_spaced(line)
        else:
            self._held = line
            if best:
                self._held_best = line

    def _write_spaced(self, line):
        if self._held_best is not None and self._held_best[0] < line[0]:
            self._write_line(self._held_best)
        self._held_best = None
        self._held = None
        passes = line[0]
        if passes < EVERY_PASS_UP_TO:
            self._next = passes + 1
        else:
            spaced = math.ceil(passes * SPACING_RATIO)
            self._next = int(spaced) if spaced < 9.0e18 else passes + 1
        self._write_line(line)

    def _write_line(self, line):
        passes, training, validation = line
        text = "%d" % passes + self._measures(training)
        if self._validation:
            text += self._measures(validation)
        self._file.write(text + "\n")

    @staticmethod
    def _measures(m):
        return ",%f,%s,%d" % (m.max_error, exact_double(m.mse), m.within)

    def close(self):
        if self._held is not None:
            self._write_spaced(self._held)
        self._file.close()
