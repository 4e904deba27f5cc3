"""Arguments checked and turned into the C arrays and numbers the library takes."""
import ctypes
import math
import numbers
import os

import numpy as np

from . import _library

LONG_MAX = 2 ** (8 * ctypes.sizeof(ctypes.c_long) - 1) - 1
INT_MAX = 2 ** 31 - 1
MOST_THREADS = 1024


def float32_array(values, name):
    """values as a C-ordered float32 array; TypeError for what holds no numbers."""
    array = np.asarray(values)
    if array.dtype.kind not in "biuf":
        if array.dtype.kind != "O":
            raise TypeError("%s must hold numbers, not %s" % (name, array.dtype))
        # NumPy would take None for a NaN and "1.5" for a number.
        for value in array.flat:
            if not isinstance(value, (numbers.Real, np.bool_)):
                raise TypeError("%s must hold numbers, not %s" % (name, type(value).__name__))
        try:
            array = array.astype(np.float32)
        except OverflowError:
            raise ValueError("%s holds a number beyond the floats" % name) from None
    return np.ascontiguousarray(array, dtype=np.float32)


def observations(values, width, name):
    """A 2-D float32 array of rows of `width` numbers, and whether values was one row alone."""
    array = float32_array(values, name)
    if array.ndim == 1:
        if array.shape[0] != width:
            raise ValueError("%s holds %d numbers; one observation of this network is %d" % (name, array.shape[0], width))
        return array.reshape(1, width), True
    if array.ndim != 2:
        raise ValueError("%s must be one observation or a 2-D array of them, not %d-D" % (name, array.ndim))
    if array.shape[1] != width:
        raise ValueError("%s has %d columns; this network takes %d" % (name, array.shape[1], width))
    return array, False


def pairs(inputs, targets, network, name):
    """The training pairs of inputs and targets, inputs then targets in each row, and their count."""
    x, _ = observations(inputs, network.inputs, name + " inputs")
    y = float32_array(targets, name + " targets")
    if y.ndim == 1 and network.outputs == 1:
        y = y.reshape(-1, 1)
    if y.ndim != 2 or y.shape[1] != network.outputs:
        raise ValueError("%s targets must have %d column%s, one per output" %
                         (name, network.outputs, "" if network.outputs == 1 else "s"))
    if x.shape[0] != y.shape[0]:
        raise ValueError("%s: %d inputs but %d targets" % (name, x.shape[0], y.shape[0]))
    if x.shape[0] == 0:
        raise ValueError("%s: no pair" % name)
    if x.shape[0] > INT_MAX:
        raise ValueError("%s: more than %d pairs" % (name, INT_MAX))
    return np.ascontiguousarray(np.hstack([x, y]), dtype=np.float32), x.shape[0]


def pointer(array):
    return array.ctypes.data_as(_library.c_float_p)


def real(value, name, finite=True):
    """A real number as the float32 the library takes."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, not %s" % (name, type(value).__name__))
    with np.errstate(over="ignore"):  # beyond the floats: infinite, refused below
        try:
            single = np.float32(value)
        except OverflowError:  # an integer or fraction beyond the doubles
            single = np.float32(np.inf)
    if finite and not math.isfinite(single):
        raise ValueError("%s must be a finite float, not %r" % (name, value))
    return single


def integer(value, name, lowest, highest):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__))
    value = int(value)
    if not lowest <= value <= highest:
        raise ValueError("%s must be from %d to %d, not %d" % (name, lowest, highest, value))
    return value


def threads(value):
    """None or 0: as many as pay; otherwise 1 to 1024."""
    if value is None:
        return 0
    return integer(value, "threads", 0, MOST_THREADS)


def path(value, name):
    """A file's path as the library takes it: bytes, without the NUL that would end it early."""
    encoded = os.fsencode(os.fspath(value))
    if b"\0" in encoded:
        raise ValueError("%s: embedded null byte" % name)
    return encoded
