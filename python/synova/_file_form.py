"""The network file's text made from a network's rate, widths and weights, each number with the
fewest digits that read back as the same float: loading it gives the network to the bit."""
import numpy as np


def shortest(value):
    return np.format_float_positional(np.float32(value), unique=True, trim="-")


def network_text(rate, widths, weights):
    lines = ["@%s %d" % (shortest(rate), len(widths)), "".join("%d " % w for w in widths)]
    for matrix in weights:
        lines.append("")
        for row in matrix:
            lines.append("".join("%11s " % shortest(w) for w in row))
    return "\n".join(lines) + "\n"
