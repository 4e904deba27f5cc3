"""libsynova found and its calls declared for ctypes.

The library is the one named by the SYNOVA_LIBRARY environment variable when it is set (and
then no other), else the one ``cmake --install`` or the build tree put beside this package
(``_location.py`` says where), else ``libsynova.so.1`` in this folder, else whatever the
system's loader finds (ldconfig, LD_LIBRARY_PATH).
"""
import ctypes
import os

SONAME = "libsynova.so.1"

OK = 0
NOT_CONVERGED = 1
STOPPED = 2
INVALID = -1
FAULT = -2
NO_MEMORY = -3
CANNOT_WRITE = -4

c_float_p = ctypes.POINTER(ctypes.c_float)
c_long_p = ctypes.POINTER(ctypes.c_long)
c_int_p = ctypes.POINTER(ctypes.c_int)


class CMeasures(ctypes.Structure):
    _fields_ = [("pairs", ctypes.c_long), ("max_error", ctypes.c_float), ("mse", ctypes.c_double),
                ("within", ctypes.c_long)]


PASS_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(CMeasures),
                                 ctypes.POINTER(CMeasures))


class CTrainOptions(ctypes.Structure):
    _fields_ = [("rate", ctypes.c_float), ("tolerance", ctypes.c_float), ("max_passes", ctypes.c_long),
                ("validation", c_float_p), ("validation_count", ctypes.c_int), ("patience", ctypes.c_long),
                ("keep_last", ctypes.c_int), ("threads", ctypes.c_int), ("after_pass", PASS_CALLBACK),
                ("context", ctypes.c_void_p)]


class CTrainOutcome(ctypes.Structure):
    _fields_ = [("passes", ctypes.c_long), ("converged", ctypes.c_int), ("best_pass", ctypes.c_long),
                ("training", CMeasures), ("validation", CMeasures), ("best_validation", CMeasures)]


# name: (result type, argument types); every one must be there.
_CALLS = {
    "synova_load": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]),
    "synova_create": (ctypes.c_void_p, [ctypes.c_int, c_int_p, ctypes.c_int, ctypes.c_float]),
    "synova_save": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
    "synova_inputs": (ctypes.c_int, [ctypes.c_void_p]),
    "synova_outputs": (ctypes.c_int, [ctypes.c_void_p]),
    "synova_layers": (ctypes.c_int, [ctypes.c_void_p, c_int_p, ctypes.c_int]),
    "synova_weights": (ctypes.c_long, [ctypes.c_void_p, c_float_p, ctypes.c_long]),
    "synova_rate": (ctypes.c_float, [ctypes.c_void_p]),
    "synova_run": (ctypes.c_int, [ctypes.c_void_p, c_float_p, c_float_p]),
    "synova_run_many": (ctypes.c_int, [ctypes.c_void_p, c_float_p, ctypes.c_long, c_float_p, ctypes.c_int,
                                       c_long_p]),
    "synova_train": (ctypes.c_int, [ctypes.c_void_p, c_float_p, ctypes.c_int, ctypes.c_float, ctypes.c_float,
                                    ctypes.c_long, c_long_p, c_float_p]),
    "synova_train_options_init": (None, [ctypes.POINTER(CTrainOptions)]),
    "synova_train_with": (ctypes.c_int, [ctypes.c_void_p, c_float_p, ctypes.c_int, ctypes.POINTER(CTrainOptions),
                                         ctypes.POINTER(CTrainOutcome)]),
    "synova_measure": (ctypes.c_int, [ctypes.c_void_p, c_float_p, ctypes.c_int, ctypes.c_float,
                                      ctypes.POINTER(CMeasures)]),
    "synova_interrupt": (None, [ctypes.c_void_p]),
    "synova_fault": (ctypes.c_char_p, [ctypes.c_void_p]),
    "synova_free": (None, [ctypes.c_void_p]),
}


def _open(path):
    return ctypes.CDLL(path, use_errno=True)


def _find():
    explicit = os.environ.get("SYNOVA_LIBRARY")
    if explicit:
        try:
            return _open(explicit)
        except OSError as error:
            raise ImportError("SYNOVA_LIBRARY=%s cannot be loaded: %s" % (explicit, error)) from None
    here = os.path.dirname(os.path.abspath(__file__))
    beside = []
    try:
        from ._location import LIBRARY
        beside.append(os.path.normpath(os.path.join(here, LIBRARY)))
    except ImportError:
        pass
    beside.append(os.path.join(here, SONAME))
    tried = []
    for path in beside:
        if os.path.exists(path):
            try:
                return _open(path)
            except OSError as error:
                tried.append(str(error))
    try:
        return _open(SONAME)
    except OSError as error:
        tried.append(str(error))
    raise ImportError("libsynova not found (%s); install it, or name it in SYNOVA_LIBRARY" % "; ".join(tried))


def _declare(lib):
    for name, (result, arguments) in _CALLS.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise ImportError("%s has no %s: this package needs libsynova 1.0 or later" % (lib._name, name)) from None
        function.restype = result
        function.argtypes = arguments
    return lib


lib = _declare(_find())
path = lib._name
