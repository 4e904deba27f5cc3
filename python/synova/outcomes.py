"""What the library's calls give back: the fault a computation met, a network's measures on
pairs, and the outcome of a training run."""
from dataclasses import dataclass
from typing import Optional


class Fault(ArithmeticError):
    """A numeric fault of the engine, where the program would stop with its report.

    ``report`` is the program's text to the byte (it starts with newlines, as the program prints
    it); the message is the same without them. ``observation`` is the index of the observation
    that met the fault in a run, None in training. A fault in training leaves the network
    unusable (every later call that computes raises this fault again); one in a run leaves it
    as it was.
    """

    def __init__(self, report, observation=None):
        super().__init__(report.lstrip("\n"))
        self.report = report
        self.observation = observation


@dataclass(frozen=True)
class Measures:
    """A network measured on pairs: their number, the largest |target - output|, the mean of
    (target - output)^2 over pairs and outputs, and the pairs whose every output is within the
    tolerance (None when no tolerance was given)."""
    pairs: int
    max_error: float
    mse: float
    within: Optional[int]

    @classmethod
    def _from_c(cls, measures, with_within=True):
        return cls(int(measures.pairs), float(measures.max_error), float(measures.mse),
                   int(measures.within) if with_within else None)


@dataclass(frozen=True)
class TrainOutcome:
    """How a training run ended. ``passes`` counts passes as the program's completion message
    does; ``converged`` is True when a pass needed no update; ``stopped`` when the callback or
    the patience ended the run; ``training`` (and ``validation``, with validation pairs) are the
    measures of the last pass, ``best_pass`` and ``best_validation`` those of the pass with the
    lowest validation mse (0 and None without validation)."""
    passes: int
    converged: bool
    stopped: bool
    training: Measures
    validation: Optional[Measures]
    best_pass: int
    best_validation: Optional[Measures]
