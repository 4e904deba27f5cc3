"""synova.Network against the command line: runs, trainings, logs and files to the bit; the
measures; pickling; the rate; files that cannot be read or written."""
import copy
import errno
import json
import os
import pickle
import threading

import numpy as np
import pytest

import synova
from conftest import EXAMPLES, bits, outcome_line, spread, synova as program, write_rows

XOR_X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
XOR_Y = np.array([0, 1, 1, 0], dtype=np.float32)


def iris_pairs():
    pairs = np.loadtxt(EXAMPLES / "iris" / "iris.set", dtype=np.float32)
    return pairs[:, :4], pairs[:, 4:]


# ---- Running ---------------------------------------------------------------------------------

def results_text(x, y):
    """The results file of `synova run` for inputs x and outputs y."""
    lines = ["%d %d" % (x.shape[1], y.shape[1])]
    for inputs, outputs in zip(x, y):
        lines.append("".join("%f " % v for v in inputs) + "         " + "".join("%f " % v for v in outputs))
    return "\n".join(lines) + "\n"


def test_run_of_100000_observations_in_one_call_gives_the_command_lines_results(tmp_path):
    synova.Network.create([8, 17, 4], seed=5, rate=1).save(tmp_path / "net.wts")
    net = synova.Network.load(tmp_path / "net.wts")
    x = spread(100000 * 8, 1, -3, 3).reshape(100000, 8)
    write_rows(tmp_path / "obs.txt", x)
    y = net.run(x)
    assert y.shape == (100000, 4) and y.dtype == np.float32
    shown = program("run", "net.wts", "obs.txt", cwd=tmp_path).stdout
    assert shown == results_text(x, y)


def test_run_takes_one_observation_or_rows_of_them_with_the_same_bits_on_any_threads():
    net = synova.Network.create([40, 201, 12], seed=2, rate=1)
    x = spread(3000 * 40, 2, -2, 2).reshape(3000, 40)
    every = net.run(x)
    for threads in (None, 1, 2, 5):
        assert np.array_equal(bits(net.run(x, threads=threads)), bits(every)), threads
    one = net.run(x[7])
    assert one.shape == (12,) and np.array_equal(bits(one), bits(every[7]))
    assert np.array_equal(bits(net.run(x[7].tolist())), bits(every[7]))
    # float64 and integers are taken as float32.
    assert np.array_equal(bits(net.run(x.astype(np.float64))), bits(every))
    assert net.run(np.empty((0, 40))).shape == (0, 12)
    constant = synova.Network.create([0, 3, 2], seed=1, rate=1)
    assert constant.run(np.empty((5, 0))).shape == (5, 2)


# ---- Training as the command line trains ------------------------------------------------------

# The command line's training and the package's, for the same layers, seed, rate, tolerance and
# pairs: the same outcome line, the same log, the same weights file.
TRAININGS = [
    # comment, layers, seed, rate, tolerance, pairs, max_passes
    ("XOR, the guide's first session", [2, 3, 1], 1, 1.0, 0.1, "xor", 100000),
    ("XOR from another seed", [2, 3, 1], 3, 1.0, 0.1, "xor", 100000),
    ("XOR on a wider hidden layer, a negative seed", [2, 6, 1], -7, 1.0, 0.1, "xor", 100000),
    ("iris, the example's layers and rate", [4, 6, 3], 1, 1.0, 0.3, "iris", 100000),
    ("iris, two hidden layers, past 1000 passes", [4, 5, 4, 3], 3, 0.5, 0.4, "iris", 100000),
    ("iris stopped by the pass limit", [4, 6, 3], 1, 0.25, 0.01, "iris", 1500),
]


@pytest.mark.parametrize("case", TRAININGS, ids=[c[0] for c in TRAININGS])
def test_training_gives_the_command_lines_passes_log_and_weights(tmp_path, case):
    _, layers, seed, rate, tolerance, pairs, max_passes = case
    x, y = (XOR_X, XOR_Y.reshape(-1, 1)) if pairs == "xor" else iris_pairs()
    write_rows(tmp_path / "pairs.set", np.hstack([x, y]))
    args = ["train", "--layers", ",".join(map(str, layers)), "--seed", seed, "--rate", rate, "--tolerance", tolerance,
            "--set", "pairs.set", "--save", "cli.wts", "--log", "cli.csv", "--max-passes", max_passes]
    converged, passes, max_error = outcome_line(program(*args, cwd=tmp_path).stdout)

    net = synova.Network.create(layers, seed, rate)
    outcome = net.train(x, y, rate, tolerance, max_passes, log=tmp_path / "py.csv")
    net.save(tmp_path / "py.wts")
    assert (outcome.converged, outcome.passes, "%f" % outcome.training.max_error) == (converged, passes, max_error)
    assert not outcome.stopped
    assert (tmp_path / "py.wts").read_bytes() == (tmp_path / "cli.wts").read_bytes()
    assert (tmp_path / "py.csv").read_bytes() == (tmp_path / "cli.csv").read_bytes()


# With validation pairs too: --validate, --patience and --keep against validate, patience and
# keep_last.
VALIDATED = [
    # comment, layers, seed, rate, tolerance, max_passes, patience, keep_last
    ("stopped by the patience, the best pass kept", [4, 6, 3], 2, 1.0, 0.01, 5000, 25, False),
    ("to the pass limit, the last pass kept", [4, 5, 3], 1, 0.5, 0.01, 1500, None, True),
]


@pytest.mark.parametrize("case", VALIDATED, ids=[c[0] for c in VALIDATED])
def test_training_with_validation_gives_the_command_lines_outcome_log_and_weights(tmp_path, case):
    _, layers, seed, rate, tolerance, max_passes, patience, keep_last = case
    x, y = iris_pairs()
    write_rows(tmp_path / "train.set", np.hstack([x[:90], y[:90]]))
    write_rows(tmp_path / "held.set", np.hstack([x[90:], y[90:]]))
    args = ["train", "--layers", ",".join(map(str, layers)), "--seed", seed, "--rate", rate, "--tolerance", tolerance,
            "--set", "train.set", "--validate", "held.set", "--keep", "last" if keep_last else "best",
            "--max-passes", max_passes, "--save", "cli.wts", "--log", "cli.csv"]
    if patience:
        args += ["--patience", patience]
    shown = program(*args, cwd=tmp_path).stdout.strip()

    net = synova.Network.create(layers, seed, rate)
    outcome = net.train(x[:90], y[:90], rate, tolerance, max_passes, (x[90:], y[90:]), patience, keep_last=keep_last,
                        log=tmp_path / "py.csv")
    net.save(tmp_path / "py.wts")
    best = "best validation mse %s at pass %d" % (repr(outcome.best_validation.mse), outcome.best_pass)
    if outcome.stopped:
        assert shown == "stopped at pass %d, %s" % (outcome.passes, best)
    else:
        assert shown == "not converged after %d passes, max error %f, %s" % (outcome.passes,
                                                                              outcome.training.max_error, best)
    assert (tmp_path / "py.wts").read_bytes() == (tmp_path / "cli.wts").read_bytes()
    assert (tmp_path / "py.csv").read_bytes() == (tmp_path / "cli.csv").read_bytes()


# The log's mean squared errors, in the form the command line's log gives them (std::to_chars's
# shortest): the runs above reach only a few of these forms.
MSE_TEXTS = [
    (0.25, "0.25"),
    (0.012345678901234567, "0.012345678901234567"),
    (0.001, "0.001"),
    (0.0001, "1e-04"),  # the exponent form where it is shorter
    (1.5e-07, "1.5e-07"),
    (5e-324, "5e-324"),  # the smallest denormal
    (0.0, "0"),
    (100.0, "100"),
    (1234567.0, "1234567"),
    (1e16, "1e+16"),
]


@pytest.mark.parametrize("value,text", MSE_TEXTS)
def test_the_logs_mse_has_the_command_lines_digits(value, text):
    from synova._pass_log import exact_double
    assert exact_double(value) == text


def squares_in_order(errors):
    total = 0.0
    for e in errors.ravel():
        total += float(e) * float(e)
    return total


def test_test_gives_the_measures_of_the_outputs():
    x, y = iris_pairs()
    net = synova.Network.create([4, 6, 3], 1, 0.5)
    net.train(x, y, 0.5, 0.1, 200)
    errors = (y - net.run(x)).astype(np.float32)
    measures = net.test(x, y, 0.1)
    assert measures.pairs == len(x)
    assert measures.max_error == float(np.abs(errors).max())
    assert measures.mse == squares_in_order(errors) / errors.size
    assert measures.within == int(np.all(np.abs(errors) <= np.float32(0.1), axis=1).sum())
    assert net.test(x, y).within is None


def test_test_gives_the_measures_of_synova_test(tmp_path):
    x, y = iris_pairs()
    net = synova.Network.load(EXAMPLES / "iris" / "iris.wts")
    shown = json.loads(program("test", "--json", "--tolerance", "0.3", EXAMPLES / "iris" / "iris.wts",
                               EXAMPLES / "iris" / "iris.set").stdout)
    measures = net.test(x, y, 0.3)
    assert (measures.pairs, measures.max_error, measures.mse, measures.within) == (
        shown["pairs"], shown["max_error"], shown["mse"], shown["within"])


def test_the_callback_sees_every_pass_and_stops_the_run_as_after_that_pass():
    x, y = iris_pairs()
    seen = []

    def stop_at_five(passes, training, validation):
        seen.append((passes, training, validation))
        return passes == 5

    net = synova.Network.create([4, 6, 3], 1, 0.5)
    outcome = net.train(x, y, 0.5, 0.01, None, callback=stop_at_five)
    assert outcome.stopped and not outcome.converged and outcome.passes == 5
    assert [p for p, _, _ in seen] == [1, 2, 3, 4, 5]
    assert all(v is None and t.pairs == len(x) for _, t, v in seen)
    assert seen[-1][1] == outcome.training
    limited = synova.Network.create([4, 6, 3], 1, 0.5)
    limited.train(x, y, 0.5, 0.01, 5)
    assert all(np.array_equal(bits(a), bits(b)) for a, b in zip(net.weights, limited.weights))


def test_validation_keeps_the_best_network_and_patience_ends_the_run():
    x, y = iris_pairs()
    train_x, train_y, held_x, held_y = x[:90], y[:90], x[90:], y[90:]
    scores = []

    def record(passes, training, validation):
        scores.append(validation.mse)

    net = synova.Network.create([4, 6, 3], 2, 1.0)
    outcome = net.train(train_x, train_y, 1.0, 0.01, 400, (held_x, held_y), patience=20, callback=record)
    best = int(np.argmin(scores)) + 1
    assert outcome.best_pass == best and outcome.best_validation.mse == scores[best - 1]
    assert outcome.stopped == (outcome.passes < 400)
    if outcome.stopped:
        assert outcome.passes == best + 20
    assert outcome.validation.mse == scores[-1] and outcome.validation.pairs == len(held_x)
    # The network kept is the best pass's; keep_last keeps the last.
    at_best = synova.Network.create([4, 6, 3], 2, 1.0)
    at_best.train(train_x, train_y, 1.0, 0.01, best)
    assert all(np.array_equal(bits(a), bits(b)) for a, b in zip(net.weights, at_best.weights))
    last = synova.Network.create([4, 6, 3], 2, 1.0)
    last.train(train_x, train_y, 1.0, 0.01, 400, (held_x, held_y), patience=20, keep_last=True)
    at_last = synova.Network.create([4, 6, 3], 2, 1.0)
    at_last.train(train_x, train_y, 1.0, 0.01, outcome.passes)
    assert all(np.array_equal(bits(a), bits(b)) for a, b in zip(last.weights, at_last.weights))


def test_an_exception_in_the_callback_ends_the_run_and_is_raised():
    net = synova.Network.create([2, 3, 1], 1, 1.0)

    def fail(passes, training, validation):
        if passes == 3:
            raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback"):
        net.train(XOR_X, XOR_Y, 1.0, 0.1, callback=fail)
    # As after the pass; the network can be used, and is not to be used from its own callback.
    assert net.run(XOR_X).shape == (4, 1)
    with pytest.raises(RuntimeError, match="callback"):
        net.train(XOR_X, XOR_Y, 1.0, 0.1, callback=lambda p, t, v: net.run(XOR_X))


def test_a_training_refused_from_the_callback_leaves_its_log_file_alone(tmp_path):
    net = synova.Network.create([2, 3, 1], 1, 1.0)
    (tmp_path / "kept.csv").write_text("a log of before\n")
    with pytest.raises(RuntimeError, match="callback"):
        net.train(XOR_X, XOR_Y, 1.0, 0.1, 3,
                  callback=lambda p, t, v: net.train(XOR_X, XOR_Y, 1.0, 0.1, log=tmp_path / "kept.csv"))
    assert (tmp_path / "kept.csv").read_text() == "a log of before\n"


# ---- Weights, files and pickles ----------------------------------------------------------------

def test_weights_are_copies_of_the_matrices_to_the_bit(tmp_path):
    net = synova.Network.load(EXAMPLES / "xor" / "xor.wts")
    assert net.layers == [2, 3, 1] and net.inputs == 2 and net.outputs == 1 and net.rate == 1.0
    weights = net.weights
    assert [w.shape for w in weights] == [(3, 3), (1, 3)]
    # Read from the file's text as the library reads it, correctly rounded.
    numbers = (EXAMPLES / "xor" / "xor.wts").read_text().split()[5:]
    assert np.array_equal(np.concatenate([w.ravel() for w in weights]), np.array(numbers, dtype=np.float32))
    weights[0][:] = 0
    assert net.weights[0][1, 1] != 0


def test_pickling_gives_the_network_to_the_bit():
    x, y = iris_pairs()
    net = synova.Network.create([4, 9, 3], 4, 0.3)
    net.train(x, y, 0.3, 0.1, 300)
    for again in (pickle.loads(pickle.dumps(net)), copy.deepcopy(net), copy.copy(net)):
        assert again.layers == net.layers and again.rate == net.rate
        assert all(np.array_equal(bits(a), bits(b)) for a, b in zip(again.weights, net.weights))
        assert np.array_equal(bits(again.run(x)), bits(net.run(x)))
        # Trained on, both give the same bits still.
        again.train(x, y, 0.3, 0.1, 5)
    net.train(x, y, 0.3, 0.1, 5)
    assert np.array_equal(bits(again.run(x)), bits(net.run(x)))


def test_the_rate_is_the_one_the_library_holds(tmp_path):
    # As the file writes it, read to the nearest float: leading zeros beyond any short read, and
    # 1 + 2^-24 + 2^-60, just above halfway between 1 and the next float (through a double, a tie
    # rounded to 1).
    for text, rate in [("0" * 300 + ".5", 0.5), ("1.000000059604644776258", 1.00000011920928955078125)]:
        (tmp_path / "rate.wts").write_text("@%s 2\n2 1\n0.5 0.5\n" % text)
        assert synova.Network.load(tmp_path / "rate.wts").rate == rate, text

    # Read once, from a pipe.
    os.mkfifo(tmp_path / "pipe.wts")
    read = threading.Event()
    written_again = []

    def write():
        with open(tmp_path / "pipe.wts", "w") as f:
            f.write("@0.5 2\n2 1\n0.25 0.75\n")
        if not read.wait(10):
            written_again.append(True)
            with open(tmp_path / "pipe.wts", "w") as f:
                f.write("@9 2\n")

    writer = threading.Thread(target=write)
    writer.start()
    net = synova.Network.load(tmp_path / "pipe.wts")
    read.set()
    writer.join()
    assert not written_again and net.rate == 0.5

    # The training's, also when its callback raised.
    def fail(passes, training, validation):
        raise LookupError("from the callback")

    net = synova.Network.create([2, 3, 1], 1, 1.0)
    with pytest.raises(LookupError):
        net.train(XOR_X, XOR_Y, 0.25, 0.1, callback=fail)
    net.save(tmp_path / "trained.wts")
    assert net.rate == pickle.loads(pickle.dumps(net)).rate == 0.25
    assert (tmp_path / "trained.wts").read_text().startswith("@0.25 ")


def test_files_that_cannot_be_read_or_written_raise_oserror(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        synova.Network.load(tmp_path / "missing.wts")
    assert missing.value.errno == errno.ENOENT and "cannot open the network file" in str(missing.value)
    long_path = tmp_path.joinpath(*["x" * 250] * 5, "missing.wts")
    with pytest.raises(FileNotFoundError) as missing:
        synova.Network.load(long_path)
    assert missing.value.errno == errno.ENOENT and missing.value.filename == str(long_path)
    (tmp_path / "bad.wts").write_text(" @0.5 2 3 1 0 1 -1")
    with pytest.raises(OSError, match="This is not an architectural file"):
        synova.Network.load(tmp_path / "bad.wts")

    net = synova.Network.create([2, 3, 1], 1, 1.0)
    (tmp_path / "old.wts").write_text("old weights")
    with pytest.raises(FileNotFoundError):
        net.save(tmp_path / "no" / "such.wts")
    with pytest.raises(IsADirectoryError):
        net.save(tmp_path)
    with pytest.raises(OSError):
        net.save("/dev/full")
    assert (tmp_path / "old.wts").read_text() == "old weights"
    net.save(str(tmp_path / "old.wts"))
    assert (tmp_path / "old.wts").read_text().startswith("@1")
