"""synova.Network's faults and refusals: a numeric fault in a run names the observation and leaves
the network usable, one in training leaves it unusable; arguments of the wrong kind raise
TypeError, out of range ValueError."""
import pickle

import numpy as np
import pytest

import synova

XOR_X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
XOR_Y = np.array([0, 1, 1, 0], dtype=np.float32)

EXP_REPORT_START = "\n\nThe argument being passed to the exponential function e(x) is too large."


def test_a_fault_in_a_run_names_the_observation_and_leaves_the_network_usable(tmp_path):
    (tmp_path / "net.wts").write_text("@1.0 2\n2 1\n0 -800\n")
    net = synova.Network.load(tmp_path / "net.wts")
    with pytest.raises(synova.Fault) as fault:
        net.run([[0], [0], [1], [0]])
    assert fault.value.observation == 2 and fault.value.report.startswith(EXP_REPORT_START)
    assert str(fault.value) == fault.value.report.lstrip("\n")
    with pytest.raises(synova.Fault, match="floating point error") as nan:
        net.run([np.nan])
    assert nan.value.observation == 0
    assert net.run([0]).tolist() == [0.5]


def test_a_fault_in_training_leaves_the_network_unusable(tmp_path):
    (tmp_path / "net.wts").write_text("@1.0 2\n2 1\n-800 0\n")
    net = synova.Network.load(tmp_path / "net.wts")
    with pytest.raises(synova.Fault) as fault:
        net.train([[0]], [0], 1.0, 0.0, 1000)
    assert fault.value.report.startswith(EXP_REPORT_START) and fault.value.observation is None
    for call in (lambda: net.run([0]), lambda: net.train([[0]], [0], 1.0, 0.0, 10),
                 lambda: net.save(tmp_path / "after.wts"), lambda: pickle.dumps(net)):
        with pytest.raises(synova.Fault):
            call()
    assert not (tmp_path / "after.wts").exists()
    assert net.inputs == 1 and net.outputs == 1


def bad_calls():
    net = synova.Network.create([2, 3, 1], 1, 1.0)
    return [
        # comment, call, exception, message
        ("one layer", lambda: synova.Network.create([2]), ValueError, "from 2 to"),
        ("a hidden layer of no node", lambda: synova.Network.create([2, 0, 1]), ValueError, "hidden layer 1"),
        ("an input count beyond 16 bits", lambda: synova.Network.create([32767, 1]), ValueError, "input entries"),
        ("layers as text", lambda: synova.Network.create("2,3,1"), TypeError, "sequence"),
        ("a width that is no integer", lambda: synova.Network.create([2, 3.5, 1]), TypeError, "integer"),
        ("a seed beyond 16 bits", lambda: synova.Network.create([2, 3, 1], seed=40000), ValueError, "seed"),
        ("a rate that is no number", lambda: synova.Network.create([2, 3, 1], rate=float("nan")), ValueError, "rate"),
        ("a rate beyond the floats", lambda: synova.Network.create([2, 3, 1], rate=1e39), ValueError, "rate"),
        ("a rate as text", lambda: synova.Network.create([2, 3, 1], rate="1"), TypeError, "rate"),
        ("no constructor", lambda: synova.Network(), TypeError, "Network.load"),
        ("an observation too short", lambda: net.run([1]), ValueError, "2"),
        ("rows too wide", lambda: net.run(np.zeros((4, 3))), ValueError, "columns"),
        ("a 3-D array", lambda: net.run(np.zeros((2, 2, 2))), ValueError, "2-D"),
        ("words", lambda: net.run(["a", "b"]), TypeError, "numbers"),
        ("words among objects", lambda: net.run(np.array([["1.5", 1]], dtype=object)), TypeError, "str"),
        ("None among objects, not a NaN", lambda: net.run(np.array([[None, 1]], dtype=object)), TypeError,
         "NoneType"),
        ("no observation", lambda: net.run(None), TypeError, "numbers"),
        ("an integer beyond the doubles among objects", lambda: net.run(np.array([10 ** 400, 1], dtype=object)),
         ValueError, "beyond the floats"),
        ("a rate beyond the doubles", lambda: net.train(XOR_X, XOR_Y, 10 ** 400, 0.1), ValueError, "rate"),
        ("a path cut short by a NUL", lambda: net.save("/no/such/net.wts\0.old"), ValueError, "null byte"),
        ("a file to read cut short by a NUL", lambda: synova.Network.load("/no/such/net.wts\0.old"), ValueError,
         "null byte"),
        ("a log that is a descriptor", lambda: net.train(XOR_X, XOR_Y, 1, 0.1, 3, log=-1), TypeError, "int"),
        ("patience as text, without validation", lambda: net.train(XOR_X, XOR_Y, 1, 0.1, patience="3"), TypeError,
         "patience"),
        ("threads beyond 1024", lambda: net.run(XOR_X, threads=2000), ValueError, "threads"),
        ("negative threads", lambda: net.run(XOR_X, threads=-1), ValueError, "threads"),
        ("targets of two columns", lambda: net.train(XOR_X, np.zeros((4, 2)), 1, 0.1), ValueError, "column"),
        ("fewer targets than inputs", lambda: net.train(XOR_X, XOR_Y[:3], 1, 0.1), ValueError, "4 inputs but 3"),
        ("no pair", lambda: net.train(np.zeros((0, 2)), np.zeros(0), 1, 0.1), ValueError, "no pair"),
        ("no pass allowed", lambda: net.train(XOR_X, XOR_Y, 1, 0.1, 0), ValueError, "max_passes"),
        ("an infinite tolerance", lambda: net.train(XOR_X, XOR_Y, 1, float("inf")), ValueError, "tolerance"),
        ("patience without validation", lambda: net.train(XOR_X, XOR_Y, 1, 0.1, patience=3), ValueError,
         "validate"),
        ("validation that is no pair", lambda: net.train(XOR_X, XOR_Y, 1, 0.1, validate=XOR_X), TypeError,
         "validate"),
        ("a callback that cannot be called", lambda: net.train(XOR_X, XOR_Y, 1, 0.1, callback=3), TypeError,
         "callable"),
        ("a test tolerance as text", lambda: net.test(XOR_X, XOR_Y, "0.1"), TypeError, "tolerance"),
    ]


@pytest.mark.parametrize("index", range(len(bad_calls())), ids=[c[0] for c in bad_calls()])
def test_bad_arguments_raise_valueerror_or_typeerror(index):
    _, call, kind, message = bad_calls()[index]
    with pytest.raises(kind, match=message):
        call()
