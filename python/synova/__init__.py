"""SYNOVA from Python: feed-forward networks of logistic units trained by online
back-propagation, computed by libsynova to the bit as the synova program computes them.

    net = synova.Network.create([2, 3, 1], seed=1, rate=1)
    outcome = net.train(X, Y, rate=1, tolerance=0.1)
    outputs = net.run(X)

synova.Network is the library's network with NumPy arrays in and out; synova.Classifier and
synova.Regressor are scikit-learn estimators over it (they need scikit-learn, which nothing else
here does). Numeric faults raise synova.Fault with the program's report.
"""
from ._library import path as library_path
from .network import Network
from .outcomes import Fault, Measures, TrainOutcome

__version__ = "1.0"
__all__ = ["Network", "Fault", "Measures", "TrainOutcome", "Classifier", "Regressor", "library_path"]


def __getattr__(name):
    # The estimators import scikit-learn: only when asked for.
    if name in ("Classifier", "Regressor"):
        try:
            from . import estimators
        except ImportError as missing:
            raise ImportError("synova.%s needs scikit-learn (%s)" % (name, missing), name=missing.name) from missing
        return getattr(estimators, name)
    raise AttributeError("module 'synova' has no attribute %r" % name)


def __dir__():
    return sorted(set(globals()) | {"Classifier", "Regressor"})
