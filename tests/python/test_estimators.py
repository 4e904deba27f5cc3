"""synova.Classifier and synova.Regressor: scikit-learn's own checks, its tools around them, the
network `synova train` gives, pickling, and their attributes."""
import pickle
import pydoc
import unittest
import warnings

import numpy as np
import pytest
from sklearn.datasets import load_iris
from sklearn.exceptions import ConvergenceWarning, NotFittedError
from sklearn.model_selection import GridSearchCV, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler
from sklearn.utils.estimator_checks import check_estimator, parametrize_with_checks

import synova
from conftest import outcome_line, synova as program, write_rows

pytestmark = pytest.mark.filterwarnings("ignore::sklearn.exceptions.ConvergenceWarning")


@parametrize_with_checks([synova.Classifier(), synova.Regressor()])
def test_scikit_learns_checks(estimator, check):
    check(estimator)


# The checks that cannot run here, each with its reason; the guide lists them.
CANNOT_RUN = {
    "check_classifier_data_not_an_array": "pandas is not installed",
    "check_regressor_data_not_an_array": "pandas is not installed",
}


@pytest.mark.parametrize("estimator", [synova.Classifier(), synova.Regressor()], ids=["Classifier", "Regressor"])
def test_only_the_checks_the_guide_lists_are_skipped(estimator):
    skipped = {}
    for instance, check in check_estimator(estimator, generate_only=True):
        try:
            check(instance)
        except unittest.SkipTest as reason:
            skipped[getattr(check, "func", check).__name__] = str(reason)
    for name, reason in skipped.items():
        assert name in CANNOT_RUN and CANNOT_RUN[name] in reason, (name, reason)


def iris():
    data = load_iris()
    return data.data, data.target


def test_a_pipeline_in_a_grid_search_and_cross_validation_fit_iris_the_same_on_any_jobs():
    X, y = iris()
    model = make_pipeline(MinMaxScaler(), synova.Classifier(hidden_layer_sizes=(4,), max_passes=500, random_state=1))
    scores = cross_val_score(model, X, y, cv=5)
    assert scores.mean() > 0.9
    grid = {"classifier__learning_rate": [0.5, 1.0], "classifier__hidden_layer_sizes": [(2,), (4,)]}
    one = GridSearchCV(model, grid, cv=3).fit(X, y)
    # On two processes the estimators go there and back by pickle.
    two = GridSearchCV(model, grid, cv=3, n_jobs=2).fit(X, y)
    assert one.best_params_ == two.best_params_
    assert np.array_equal(one.cv_results_["mean_test_score"], two.cv_results_["mean_test_score"])
    assert np.array_equal(one.predict_proba(X), two.predict_proba(X))
    assert np.array_equal(cross_val_score(model, X, y, cv=5), scores)


def class_targets(codes, classes):
    targets = np.zeros((len(codes), classes), dtype=np.float32)
    targets[np.arange(len(codes)), codes] = 1
    return targets


# A fitted estimator's network is the one `synova train` makes of the same pairs, layers, seed,
# rate and tolerance; its log is the command line's.
FITS = [
    # comment, estimator, seed argument of the command line
    ("a classifier, seeded", synova.Classifier((5,), 1.0, 0.3, 100000, random_state=1), ["--seed", "1"]),
    ("a classifier of two hidden layers, the default seed", synova.Classifier((4, 3), 0.5, 0.4, 100000), []),
    ("a classifier stopped by max_passes", synova.Classifier((5,), 0.25, 0.01, 700, random_state=-3),
     ["--seed", "-3"]),
    ("a regressor of two targets", synova.Regressor((6,), 0.5, 0.05, 3000, random_state=4), ["--seed", "4"]),
]


@pytest.mark.parametrize("case", FITS, ids=[c[0] for c in FITS])
def test_fitting_gives_the_network_and_log_of_synova_train(tmp_path, case):
    _, estimator, seed = case
    X, species = iris()
    X = (X / 8).astype(np.float32)
    if isinstance(estimator, synova.Classifier):
        y = np.array(["setosa", "versicolor", "virginica"])[species]
        targets = class_targets(species, 3)
    else:
        # Two targets scaled into [0.1, 0.9] by their ranges.
        y = np.column_stack([X[:, 0] * X[:, 1], X[:, 2] - X[:, 3]]).astype(np.float64)
        low, high = y.min(axis=0), y.max(axis=0)
        targets = (0.5 + 0.8 * (y - (low + high) / 2) / (high - low)).astype(np.float32)
    write_rows(tmp_path / "pairs.set", np.hstack([X, targets]))
    widths = [w + 1 for w in estimator.hidden_layer_sizes]
    layers = ",".join(map(str, [4, *widths, targets.shape[1]]))
    done = program("train", "--layers", layers, *seed, "--rate", estimator.learning_rate, "--tolerance",
                   estimator.tolerance, "--set", "pairs.set", "--max-passes", estimator.max_passes, "--save", "cli.wts",
                   "--log", "cli.csv", cwd=tmp_path)
    converged, passes, _ = outcome_line(done.stdout)

    estimator.set_params(log=str(tmp_path / "py.csv")).fit(X, y)
    estimator.network_.save(tmp_path / "py.wts")
    assert (estimator.n_iter_, estimator.converged_) == (passes, converged)
    assert (tmp_path / "py.wts").read_bytes() == (tmp_path / "cli.wts").read_bytes()
    assert (tmp_path / "py.csv").read_bytes() == (tmp_path / "cli.csv").read_bytes()
    assert len(estimator.loss_curve_) == passes


def bits64(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def test_pickled_estimators_predict_the_same_bits():
    X, y = iris()
    classifier = synova.Classifier((6,), 0.5, 0.1, 300, random_state=2).fit(X / 8, y)
    again = pickle.loads(pickle.dumps(classifier))
    assert np.array_equal(bits64(again.predict_proba(X / 8)), bits64(classifier.predict_proba(X / 8)))
    assert np.array_equal(again.predict(X / 8), classifier.predict(X / 8))
    regressor = synova.Regressor((6,), 0.5, 0.05, 300, random_state=2).fit(X[:, :3] / 8, X[:, 3])
    again = pickle.loads(pickle.dumps(regressor))
    assert np.array_equal(bits64(again.predict(X[:, :3] / 8)), bits64(regressor.predict(X[:, :3] / 8)))


def test_early_stopping_keeps_the_best_pass_of_the_validation_pairs():
    X, y = iris()
    fitted = synova.Classifier((4,), 1.0, 0.01, 2000, random_state=5, early_stopping=True, validation_fraction=0.2,
                               n_iter_no_change=15).fit(X / 8, y)
    scores = fitted.validation_scores_
    assert len(scores) == fitted.n_iter_ == len(fitted.loss_curve_)
    assert fitted.best_validation_score_ == min(scores)
    assert fitted.best_pass_ == scores.index(min(scores)) + 1
    assert fitted.n_iter_ == fitted.best_pass_ + 15
    plain = synova.Classifier((4,), 1.0, 0.01, 50, random_state=5).fit(X / 8, y)
    assert plain.validation_scores_ is None and plain.best_validation_score_ is None and plain.best_pass_ == 0


def test_the_classifier_codes_one_output_per_class_and_the_regressor_scales_back():
    X, y = iris()
    labels = np.array(["one", "two", "three"])[y]
    fitted = synova.Classifier((4,), 1.0, 0.2, 3000, random_state=1).fit(X / 8, labels)
    assert list(fitted.classes_) == ["one", "three", "two"]
    assert fitted.network_.layers == [4, 5, 3] and fitted.n_features_in_ == 4
    chances = fitted.predict_proba(X / 8)
    outputs = fitted.network_.run(X / 8)
    assert np.allclose(chances, outputs / outputs.sum(axis=1, keepdims=True))
    assert (fitted.predict(X / 8) == labels).mean() > 0.9
    assert synova.Classifier(()).fit(X / 8, y).network_.layers == [4, 3]

    target = X[:, 0] * 10 - 40
    regressor = synova.Regressor((8,), 0.5, 0.02, 2000, random_state=1).fit(X[:, 1:] / 8, target)
    predicted = regressor.predict(X[:, 1:] / 8)
    span = target.max() - target.min()
    assert np.all(predicted >= target.min() - span / 8) and np.all(predicted <= target.max() + span / 8)
    assert regressor.score(X[:, 1:] / 8, target) > 0.6
    constant = synova.Regressor((2,), max_passes=100).fit(X, np.full(len(X), 7.0))
    assert np.allclose(constant.predict(X), 7.0, atol=0.5)

    # Targets whose range, or the sum of whose ends, is beyond the doubles scale as those a
    # quarter of them do, and come back four times as large.
    for huge in ([-1e308, 1e308, 0.0, 5e307], [1e308, 1.5e308, 1.2e308, 1.4e308]):
        quarter = np.array(huge) / 4
        model = synova.Regressor((3,), max_passes=50)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ConvergenceWarning)
            predicted = model.fit(X[:4], huge).predict(X[:4])
            expected = model.fit(X[:4], quarter).predict(X[:4]) * 4
        assert np.all(np.isfinite(predicted)) and np.array_equal(predicted, expected), huge


def test_a_fit_that_fails_leaves_the_estimator_unfitted():
    X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
    # Inputs that make the exponential's argument too large: a Fault in the first pass.
    beyond = np.full((4, 2), 1e30)
    for estimator, y, other_y in [(synova.Classifier(max_passes=50), ["a", "b", "b", "a"], ["x", "y", "y", "x"]),
                                  (synova.Regressor(max_passes=50), [0.0, 1.0, 1.0, 0.0], [5.0, 9.0, 9.0, 5.0])]:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ConvergenceWarning)
            estimator.fit(X, y)
        with pytest.raises(synova.Fault):
            estimator.fit(beyond, other_y)
        with pytest.raises(NotFittedError):
            estimator.predict(X)


def test_fitting_that_does_not_converge_warns():
    X, y = iris()
    with pytest.warns(ConvergenceWarning, match="max_passes=20"):
        synova.Classifier(max_passes=20).fit(X, y)


BAD_PARAMETERS = [
    ("a hidden layer of no neuron", dict(hidden_layer_sizes=(0,)), ValueError),
    ("a hidden layer too wide", dict(hidden_layer_sizes=(32767,)), ValueError),
    ("widths that are no integers", dict(hidden_layer_sizes=("a",)), TypeError),
    ("a seed beyond 16 bits", dict(random_state=10 ** 6), ValueError),
    ("no pass allowed", dict(max_passes=0), ValueError),
    ("a learning rate that is no number", dict(learning_rate=float("nan")), ValueError),
    ("a validation share of more than all", dict(early_stopping=True, validation_fraction=1.5), ValueError),
    ("no patience", dict(early_stopping=True, n_iter_no_change=0), ValueError),
    ("threads beyond 1024", dict(threads=5000), ValueError),
]


@pytest.mark.parametrize("case", BAD_PARAMETERS, ids=[c[0] for c in BAD_PARAMETERS])
def test_bad_parameters_are_refused_at_fit(case):
    _, parameters, kind = case
    X, y = iris()
    estimator = synova.Classifier(**parameters)
    with pytest.raises(kind):
        estimator.fit(X, y)


def test_help_describes_the_parameters_and_attributes():
    for estimator in (synova.Classifier, synova.Regressor):
        text = pydoc.render_doc(estimator)
        for word in ("hidden_layer_sizes", "learning_rate", "random_state", "early_stopping", "loss_curve_",
                     "n_iter_", "synova train"):
            assert word in text, (estimator, word)
    assert "classes_" in pydoc.render_doc(synova.Classifier)
