"""synova.Network: one network of the library, with NumPy arrays in and out."""
import contextlib
import ctypes
import errno
import os
import tempfile
import threading
import weakref

import numpy as np

from . import _arrays
from . import _library
from ._file_form import network_text
from ._interrupt import Interruptible
from ._library import lib
from ._pass_log import PassLog
from .outcomes import Fault, Measures, TrainOutcome

LARGEST_COUNT = 32767


def _open_error(path, message):
    """OSError for the library's reason why a file could not be read or written."""
    marker = ": cannot open the network file: "
    if marker in message:
        reason = message.split(marker, 1)[1]
        for code in sorted(errno.errorcode):
            if os.strerror(code) == reason:
                return OSError(code, "cannot open the network file: " + reason, path)
    return OSError(message)


class Network:
    """A feed-forward network of logistic units with bias nodes, trained by online
    back-propagation exactly as the synova program trains it.

    Make one with ``Network.load(path)`` or ``Network.create(layers, seed, rate)``. ``run`` takes
    one observation or a 2-D array of them (float32 in and out); ``train`` trains on pairs of
    inputs and targets; ``test`` measures; ``save`` writes the network file; ``weights`` gives
    copies of the weight matrices. A network is used by one thread at a time (a call from a
    second thread waits); different networks train and run in different threads at once, the
    library computing without the GIL. Networks pickle to the bit.
    """

    def __init__(self, *args, **kwargs):
        raise TypeError("make a Network with Network.load(path) or Network.create(layers, seed, rate)")

    @classmethod
    def _own(cls, handle):
        net = object.__new__(cls)
        net._handle = handle
        net._finalizer = weakref.finalize(net, lib.synova_free, handle)
        # Not at the interpreter's exit: a daemon thread may still be inside a call on the
        # network then, and the process's end frees its memory anyway.
        net._finalizer.atexit = False
        net._lock = threading.Lock()
        net._holder = None
        count = lib.synova_layers(handle, None, 0)
        widths = (ctypes.c_int * count)()
        lib.synova_layers(handle, widths, count)
        net._widths = tuple(widths)
        net._rate = np.float32(lib.synova_rate(handle))
        net._unusable = False  # a training fault left it halfway through a pass
        return net

    @classmethod
    def load(cls, path):
        """Reads a network file as the program does; OSError with the reason when it cannot."""
        encoded = _arrays.path(path, "path")
        path = os.fsdecode(encoded)
        error = ctypes.create_string_buffer(len(encoded) + 1024)  # the reason names the file
        handle = lib.synova_load(encoded, error, len(error))
        if not handle:
            message = error.value.decode("utf-8", "replace")
            if message == "out of memory":
                raise MemoryError("%s: out of memory" % path)
            raise _open_error(path, message)
        return cls._own(handle)

    @classmethod
    def create(cls, layers, seed=None, rate=1.0):
        """Creates a network as the creation dialogue does, with its weights for the seed.

        layers holds the numbers the dialogue asks for, as ``synova train --layers`` takes them:
        the input entries (0 to 32766), the width of each hidden layer with its bias node (1 to
        32767), the output entries (1 to 32767). seed is -32768 to 32767 (default: the number of
        layers less 1, as the command line's); rate is the learning rate saved with it.
        """
        if isinstance(layers, (str, bytes)) or not hasattr(layers, "__len__"):
            raise TypeError("layers must be a sequence of integers")
        layers = list(layers)
        if not 2 <= len(layers) <= LARGEST_COUNT:
            raise ValueError("layers needs from 2 to %d numbers, not %d" % (LARGEST_COUNT, len(layers)))
        counts = [_arrays.integer(layers[0], "layers: the input entries", 0, LARGEST_COUNT - 1)]
        for h, width in enumerate(layers[1:-1], 1):
            counts.append(_arrays.integer(width, "layers: the width of hidden layer %d" % h, 1, LARGEST_COUNT))
        counts.append(_arrays.integer(layers[-1], "layers: the output entries", 1, LARGEST_COUNT))
        seed = len(layers) - 1 if seed is None else _arrays.integer(seed, "seed", -32768, 32767)
        rate = _arrays.real(rate, "rate")
        handle = lib.synova_create(len(counts), (ctypes.c_int * len(counts))(*counts), seed, rate)
        if not handle:
            raise MemoryError("no memory for a network of layers %s" % counts)
        return cls._own(handle)

    # The library's network is used by one thread at a time: another waits, and the same one
    # (a training callback) may not use it while it trains. The lock is taken by a with
    # statement, so that an exception between lines (Ctrl-C's KeyboardInterrupt) cannot leave
    # it taken, nor a holder named while the lock is free.
    @contextlib.contextmanager
    def _using(self):
        me = threading.get_ident()
        if self._holder == me and self._lock.locked():
            raise RuntimeError("the network is in use by this thread (a callback may not use the network it trains)")
        with self._lock:
            try:
                self._holder = me
                yield
            finally:
                self._holder = None

    def _fault(self, observation=None):
        return Fault(lib.synova_fault(self._handle).decode("utf-8", "replace"), observation)

    @property
    def inputs(self):
        """The number of inputs of one observation."""
        return self._widths[0] - 1

    @property
    def outputs(self):
        """The number of outputs an observation gives."""
        return self._widths[-1]

    @property
    def layers(self):
        """The layers as create() takes them: the input entries, each hidden layer's width with
        its bias node, the output entries."""
        return [self.inputs, *self._widths[1:]]

    @property
    def rate(self):
        """The learning rate saved with the network (the last training's)."""
        return float(self._rate)

    @property
    def weights(self):
        """Copies of the weight matrices, from the input layer up: matrix l has a row per node
        of layer l+1 (its bias node included) and a column per node of layer l, the bias node's
        first; float32, to the bit."""
        return self._snapshot()[1]

    def _snapshot(self):
        """The rate and the weight matrices, taken together."""
        with self._using():
            rate = np.float32(lib.synova_rate(self._handle))
            count = lib.synova_weights(self._handle, None, 0)
            flat = np.empty(count, dtype=np.float32)
            lib.synova_weights(self._handle, _arrays.pointer(flat), count)
        matrices = []
        at = 0
        for lower, upper in zip(self._widths, self._widths[1:]):
            matrices.append(flat[at:at + upper * lower].reshape(upper, lower).copy())
            at += upper * lower
        return rate, matrices

    def run(self, X, threads=None):
        """Propagates one observation (a 1-D array of ``inputs`` numbers: a 1-D array of
        ``outputs`` out) or a 2-D array of them, a row each (a row of outputs each), in one call
        of the library, on as many threads as pay (threads None) or at most ``threads``. The
        outputs are those the program's propagation computes, to the bit. A numeric fault raises
        Fault with the index of the first observation that met it; the network stays usable."""
        x, single = _arrays.observations(X, self.inputs, "X")
        count = x.shape[0]
        out = np.empty((count, self.outputs), dtype=np.float32)
        fault_at = ctypes.c_long(-1)
        threads = _arrays.threads(threads)
        with self._using():
            status = lib.synova_run_many(self._handle, _arrays.pointer(x), count, _arrays.pointer(out), threads,
                                         ctypes.byref(fault_at))
            if status == _library.FAULT:
                raise self._fault(int(fault_at.value))
        if status == _library.NO_MEMORY:
            raise MemoryError("no memory to run %d observations" % count)
        if status != _library.OK:
            raise ValueError("the library refused the observations (status %d)" % status)
        return out[0] if single else out

    def train(self, X, Y, rate, tolerance, max_passes=None, validate=None, patience=None, callback=None, *,
              keep_last=False, threads=None, log=None):
        """Trains on the pairs X (a row of inputs each) and Y (a row of targets each, or one
        target each for one output), as ``synova train`` does: pass after pass over the pairs in
        order, each pair's weights corrected when one of its outputs is beyond the tolerance,
        until a whole pass needs none (converged) or max_passes passes (None: no limit).

        validate: (X, Y) of pairs measured after every pass, never trained on; the network
        kept is then the one of the pass with the lowest validation mse (the last one with
        keep_last), and patience stops the run after that many passes without a lower one.
        callback(pass, training, validation) is called after every pass with its Measures
        (validation None without validate pairs); a true result stops the run. log: a path the
        command line's training log (``--log``) of this run is written to, for ``synova plot``.
        threads: as many as pay (None) or 1 to 1024; the bits are the same.

        Returns a TrainOutcome. A numeric fault raises Fault and leaves the network unusable.
        Ctrl-C (in the main thread) stops the run after the pair in hand and raises
        KeyboardInterrupt, the network as trained so far (a SIGINT handler of the program's own
        is run instead, and the outcome is returned if it does not raise).
        """
        rate = _arrays.real(rate, "rate")
        tolerance = abs(_arrays.real(tolerance, "tolerance"))
        data, count = _arrays.pairs(X, Y, self, "training")
        limit = _arrays.LONG_MAX if max_passes is None else _arrays.integer(max_passes, "max_passes", 1,
                                                                             _arrays.LONG_MAX)
        threads = _arrays.threads(threads)
        if callback is not None and not callable(callback):
            raise TypeError("callback must be callable")
        if log is not None:
            log = os.fsdecode(_arrays.path(log, "log"))  # a path: open() would take an int for a descriptor
        patience = 0 if patience is None else _arrays.integer(patience, "patience", 0, _arrays.LONG_MAX)
        if validate is not None:
            if not isinstance(validate, (tuple, list)) or len(validate) != 2:
                raise TypeError("validate must be a pair (X, Y) of validation inputs and targets")
            held, held_count = _arrays.pairs(validate[0], validate[1], self, "validation")
        elif patience:
            raise ValueError("patience needs validation pairs (validate)")
        options = _library.CTrainOptions()
        lib.synova_train_options_init(ctypes.byref(options))
        options.rate = rate
        options.tolerance = tolerance
        options.max_passes = limit
        options.patience = patience
        options.keep_last = 1 if keep_last else 0
        options.threads = threads
        if validate is not None:
            options.validation = _arrays.pointer(held)
            options.validation_count = held_count
        pass_log = None  # opened once the network is ours: a refused call leaves the file alone
        raised = []
        lowest = [None]  # the validation mse of the best pass so far

        def after_pass(context, passes, training, validation):
            try:
                measured = Measures._from_c(training.contents)
                held_out = Measures._from_c(validation.contents) if validation else None
                if pass_log is not None:
                    best = held_out is not None and (lowest[0] is None or held_out.mse < lowest[0])
                    if best:
                        lowest[0] = held_out.mse
                    pass_log.record(int(passes), measured, held_out, best)
                if callback is not None:
                    return 1 if callback(int(passes), measured, held_out) else 0
                return 0
            except BaseException as error:  # raised again once the library has returned
                raised.append(error)
                return 1

        if log is not None or callback is not None:
            options.after_pass = _library.PASS_CALLBACK(after_pass)
        outcome = _library.CTrainOutcome()
        with self._using():
            if log is not None:
                pass_log = PassLog(log, validate is not None)
            try:
                with Interruptible(self._handle):
                    status = lib.synova_train_with(self._handle, _arrays.pointer(data), count, ctypes.byref(options),
                                                   ctypes.byref(outcome))
            finally:
                # The library's rate, however the call ended (a callback's exception, Ctrl-C).
                self._rate = np.float32(lib.synova_rate(self._handle))
                if pass_log is not None:
                    pass_log.close()
            if status == _library.FAULT:
                self._unusable = True
                raise self._fault()
        if raised:
            raise raised[0]
        if status == _library.NO_MEMORY:
            raise MemoryError("no memory to train on %d pairs" % count)
        if status not in (_library.OK, _library.NOT_CONVERGED, _library.STOPPED):
            raise ValueError("the library refused the training (status %d)" % status)
        with_validation = validate is not None
        return TrainOutcome(
            passes=int(outcome.passes), converged=bool(outcome.converged), stopped=status == _library.STOPPED,
            training=Measures._from_c(outcome.training),
            validation=Measures._from_c(outcome.validation) if with_validation else None,
            best_pass=int(outcome.best_pass),
            best_validation=Measures._from_c(outcome.best_validation) if with_validation else None)

    def test(self, X, Y, tolerance=None):
        """The Measures of the network on the pairs X, Y, which it is not trained on; within
        counts the pairs whose every output is within tolerance (None: not counted)."""
        data, count = _arrays.pairs(X, Y, self, "test")
        bound = -1.0 if tolerance is None else abs(_arrays.real(tolerance, "tolerance"))
        measures = _library.CMeasures()
        with self._using():
            status = lib.synova_measure(self._handle, _arrays.pointer(data), count, bound, ctypes.byref(measures))
            if status == _library.FAULT:
                raise self._fault()
        if status == _library.NO_MEMORY:
            raise MemoryError("no memory to measure %d pairs" % count)
        return Measures._from_c(measures, tolerance is not None)

    def save(self, path):
        """Writes the network file, as the program saves it: an existing file is replaced only
        once the whole new one is written, and left as it was when that fails (OSError)."""
        encoded = _arrays.path(path, "path")
        path = os.fsdecode(encoded)
        with self._using():
            ctypes.set_errno(0)
            status = lib.synova_save(self._handle, encoded)
            code = ctypes.get_errno()
            if status == _library.FAULT:
                raise self._fault()
        if status == _library.CANNOT_WRITE:
            if code:
                raise OSError(code, "cannot write the network file: " + os.strerror(code), path)
            raise OSError("%s: cannot write the network file" % path)
        if status == _library.NO_MEMORY:
            raise MemoryError("no memory to save %s" % path)

    def _exact_text(self):
        rate, weights = self._snapshot()
        return network_text(rate, self._widths, weights)

    def __reduce__(self):
        # Through the network file's form, with every weight to the bit; not the halfway
        # weights of a training fault, which would come back usable.
        if self._unusable:
            raise self._fault()
        return (_from_text, (self._exact_text(),))

    def __copy__(self):
        function, arguments = self.__reduce__()
        return function(*arguments)

    def __deepcopy__(self, memo):
        return self.__copy__()

    def __repr__(self):
        return "synova.Network(layers=%s, rate=%s)" % (self.layers, self.rate)


def _from_text(text):
    """The network of a network file's text."""
    with tempfile.TemporaryDirectory(prefix="synova-") as directory:
        path = os.path.join(directory, "network.wts")
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
        return Network.load(path)
