"""scikit-learn estimators over synova.Network: synova.Classifier and synova.Regressor."""
import numbers
import warnings

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.exceptions import ConvergenceWarning
from sklearn.model_selection import train_test_split
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _arrays
from .network import LARGEST_COUNT, Network

try:  # scikit-learn 1.6 and later
    from sklearn.utils.validation import validate_data as _validate_data
except ImportError:
    def _validate_data(estimator, *args, **kwargs):
        return estimator._validate_data(*args, **kwargs)


_PARAMETERS_DOC = """
    Parameters
    ----------
    hidden_layer_sizes : tuple of int, default=(10,)
        The neurons of each hidden layer, its bias node not counted (as scikit-learn's MLP
        counts them): (10,) makes the network of ``synova train --layers I,11,O``. () makes a
        network without hidden layer.
    learning_rate : float, default=0.5
        The learning rate of every update.
    tolerance : float, default=0.1
        Training converges at the first pass in which every output of every pair is within
        this of its target{tolerance_units}.
    max_passes : int or None, default=1000
        At most this many passes over the pairs (None: until convergence); a run that ends
        there without converging warns with ConvergenceWarning.
    random_state : int, RandomState or None, default=None
        The seed of the initial weights, -32768 to 32767, as ``synova train --seed``; None
        takes the command line's default (the number of layers less 1), so that fitting is
        always reproducible; a RandomState draws the seed. It also draws the validation pairs.
    early_stopping : bool, default=False
        Keeps validation_fraction of the pairs out of training{stratified} and measures the
        network on them after every pass: fitting stops after n_iter_no_change passes without
        a lower validation mse than the best so far, and the network kept is the best one.
    validation_fraction : float, default=0.1
        The share of the pairs kept for validation, with early_stopping.
    n_iter_no_change : int, default=10
        The patience of early stopping, in passes.
    threads : int or None, default=None
        Threads for training and prediction: None for as many as pay, or 1 to 1024. The results
        are the same bits whatever the count.
    log : str or None, default=None
        A file to write the training log of each fit to, as ``synova train --log`` writes it
        (each pass's largest output error), for ``synova plot``.

    The pairs are presented in the order given, every pass, as the command line presents a
    training set's: fitting is deterministic, and gives the network ``synova train`` gives for
    the same layers, seed, rate, tolerance and pairs (as float32).
"""

_ATTRIBUTES_DOC = """
    Attributes
    ----------
    network_ : synova.Network
        The fitted network.
    n_features_in_ : int
    n_iter_ : int
        The passes made.
    converged_ : bool
        Whether a pass needed no update.
    loss_curve_ : list of float
        The training mse after each pass (of the network's outputs{units}).
    validation_scores_ : list of float
        With early_stopping, the validation mse after each pass (lower is better, unlike the
        accuracy or R^2 of scikit-learn's MLP); None without.
    best_validation_score_ : float or None
        The lowest of them, that of the network kept.
    best_pass_ : int
        The pass of the network kept (0 without early_stopping).
"""


class _SynovaEstimator(BaseEstimator):
    def __init__(self, hidden_layer_sizes=(10,), learning_rate=0.5, tolerance=0.1, max_passes=1000,
                 random_state=None, early_stopping=False, validation_fraction=0.1, n_iter_no_change=10,
                 threads=None, log=None):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.learning_rate = learning_rate
        self.tolerance = tolerance
        self.max_passes = max_passes
        self.random_state = random_state
        self.early_stopping = early_stopping
        self.validation_fraction = validation_fraction
        self.n_iter_no_change = n_iter_no_change
        self.threads = threads
        self.log = log

    def _forget_fit(self):
        # A fit that fails leaves no network: the last fit's would be read with this one's
        # classes or scales.
        vars(self).pop("network_", None)

    def _layers(self, inputs, outputs):
        sizes = self.hidden_layer_sizes
        if isinstance(sizes, numbers.Integral) and not isinstance(sizes, bool):
            sizes = (sizes,)
        try:
            sizes = list(sizes)
        except TypeError:
            raise TypeError("hidden_layer_sizes must be a tuple of integers, not %r" % (sizes,)) from None
        widths = [_arrays.integer(s, "hidden_layer_sizes", 1, LARGEST_COUNT - 1) + 1 for s in sizes]
        return [inputs, *widths, outputs]

    def _seed(self, layers):
        state = self.random_state
        if state is None:
            return len(layers) - 1
        if isinstance(state, np.random.RandomState):
            return int(state.randint(-32768, 32768))
        return _arrays.integer(state, "random_state", -32768, 32767)

    def _fit_network(self, X, targets, stratify):
        layers = self._layers(X.shape[1], targets.shape[1])
        seed = self._seed(layers)
        if self.max_passes is not None:
            _arrays.integer(self.max_passes, "max_passes", 1, _arrays.LONG_MAX)
        validate = None
        patience = None
        if self.early_stopping:
            fraction = self.validation_fraction
            if isinstance(fraction, bool) or not isinstance(fraction, numbers.Real) or not 0 < fraction < 1:
                raise ValueError("validation_fraction must be between 0 and 1, not %r" % (fraction,))
            patience = _arrays.integer(self.n_iter_no_change, "n_iter_no_change", 1, _arrays.LONG_MAX)
            X, held_x, targets, held_t = train_test_split(X, targets, test_size=fraction, random_state=seed % 2 ** 32,
                                                          stratify=stratify)
            validate = (held_x, held_t)
        net = Network.create(layers, seed, self.learning_rate)
        losses = []
        scores = []

        def record(passes, training, validation):
            losses.append(training.mse)
            if validation is not None:
                scores.append(validation.mse)

        outcome = net.train(X, targets, self.learning_rate, self.tolerance, self.max_passes, validate, patience,
                            record, threads=self.threads, log=self.log)
        self.network_ = net
        self.n_iter_ = outcome.passes
        self.converged_ = outcome.converged
        self.loss_curve_ = losses
        self.validation_scores_ = scores if validate is not None else None
        self.best_validation_score_ = outcome.best_validation.mse if validate is not None else None
        self.best_pass_ = outcome.best_pass
        if not outcome.converged and not outcome.stopped:
            warnings.warn("synova: no convergence within max_passes=%d passes (largest error of the last pass %f)"
                          % (self.max_passes, outcome.training.max_error), ConvergenceWarning)

    def _outputs(self, X):
        check_is_fitted(self, "network_")
        X = _validate_data(self, X, reset=False)
        return self.network_.run(X.astype(np.float32), threads=self.threads)


class Classifier(ClassifierMixin, _SynovaEstimator):
    __doc__ = """A classifier: a synova network with one logistic output per class, trained
    towards 1 for the pair's own class and 0 for the others; the class predicted is the one of
    the largest output, and predict_proba gives the outputs divided by their sum.
    """ + _PARAMETERS_DOC.format(tolerance_units="", stratified=" (in each class's share)") + \
        _ATTRIBUTES_DOC.format(units="") + """
    classes_ : ndarray
        The classes, in the order of the outputs.
"""

    def fit(self, X, y):
        """Fits a new network to the samples X and their classes y; returns self."""
        self._forget_fit()
        X, y = _validate_data(self, X, y)
        check_classification_targets(y)
        self.classes_, codes = np.unique(y, return_inverse=True)
        targets = np.zeros((len(codes), len(self.classes_)), dtype=np.float32)
        targets[np.arange(len(codes)), codes] = 1
        self._fit_network(X.astype(np.float32), targets, codes if self.early_stopping else None)
        return self

    def predict_proba(self, X):
        """The outputs of each sample, divided by their sum: a column per class of classes_."""
        outputs = self._outputs(X).astype(np.float64)
        return outputs / outputs.sum(axis=1, keepdims=True)

    def predict(self, X):
        """The class of the largest output of each sample."""
        chances = self.predict_proba(X)
        return self.classes_[np.argmax(chances, axis=1)]


class Regressor(RegressorMixin, _SynovaEstimator):
    __doc__ = """A regressor: a synova network with one logistic output per target. Each target
    is scaled into [0.1, 0.9] by the smallest and largest value it has in the fitting set, and
    the outputs are scaled back; so a prediction lies within the range the targets spanned,
    give or take an eighth of it at each end.
    """ + _PARAMETERS_DOC.format(tolerance_units=" as scaled: 0.1 is an eighth of the targets' range",
                                 stratified="") + \
        _ATTRIBUTES_DOC.format(units=", the targets scaled")

    def fit(self, X, y):
        """Fits a new network to the samples X and their targets y (a column per target for
        several); returns self."""
        self._forget_fit()
        X, y = _validate_data(self, X, y, y_numeric=True, multi_output=True)
        y = np.asarray(y, dtype=np.float64)
        self._one_target = y.ndim == 1
        columns = y.reshape(len(y), -1)
        low = columns.min(axis=0)
        high = columns.max(axis=0)
        # A target whose range or sum of ends is beyond the doubles is scaled in halves.
        with np.errstate(over="ignore"):
            wide = ~(np.isfinite(high - low) & np.isfinite(low + high))
        self._unit = np.where(wide, 2.0, 1.0)
        columns = columns / self._unit
        low = low / self._unit
        high = high / self._unit
        self._middle = (low + high) / 2
        span = high - low
        self._span = np.where(span > 0, span, 1.0)
        targets = (0.5 + 0.8 * (columns - self._middle) / self._span).astype(np.float32)
        self._fit_network(X.astype(np.float32), targets, None)
        return self

    def predict(self, X):
        """The targets the outputs of each sample stand for, scaled back."""
        outputs = self._outputs(X).astype(np.float64)
        unit = getattr(self, "_unit", 1.0)  # fitted before targets were scaled in halves
        values = (self._middle + (outputs - 0.5) * self._span / 0.8) * unit
        return values[:, 0] if self._one_target else values

    def _more_tags(self):
        return {"multioutput": True}

    def __sklearn_tags__(self):
        tags = super().__sklearn_tags__()
        tags.target_tags.multi_output = True
        return tags
