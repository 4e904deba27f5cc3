"""Networks trained in Python threads: two at once give the bits of one after the other, and
Python code goes on in another thread while one trains (the library trains without the GIL); a
KeyboardInterrupt anywhere in a call leaves the network free for every thread."""
import os
import sys
import threading
import time

import numpy as np

import synova
from conftest import bits, spread

JOBS = [
    # layers, seed, rate
    ([16, 49, 4], 1, 0.5),
    ([16, 33, 8, 4], 2, 0.25),
]
PAIRS = 300
PASSES = 2000


def pairs_of(layers, seed):
    x = spread(PAIRS * layers[0], seed, -1, 1).reshape(PAIRS, layers[0])
    y = spread(PAIRS * layers[-1], seed + 10, 0.1, 0.9).reshape(PAIRS, layers[-1])
    return x, y


def train(job, into, at):
    layers, seed, rate = job
    x, y = pairs_of(layers, seed)
    net = synova.Network.create(layers, seed, rate)
    outcome = net.train(x, y, rate, 0.0, PASSES, threads=1)
    into[at] = (outcome.passes, [bits(w) for w in net.weights], bits(net.run(x, threads=1)))


def one_after_the_other():
    results = [None, None]
    for at, job in enumerate(JOBS):
        train(job, results, at)
    return results


def at_once():
    results = [None, None]
    threads = [threading.Thread(target=train, args=(job, results, at)) for at, job in enumerate(JOBS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def same(a, b):
    return a[0] == b[0] and all(np.array_equal(u, v) for u, v in zip(a[1], b[1])) and np.array_equal(a[2], b[2])


def test_two_networks_at_once_give_the_bits_of_one_after_the_other():
    alone = one_after_the_other()
    for _ in range(2):
        together = at_once()
        assert all(same(a, b) for a, b in zip(alone, together))


def test_python_code_runs_in_another_thread_while_a_network_trains():
    # A thread reading the clock in Python, and a training of two long passes: the clock is read in
    # the middle of the second pass only if the training lets the GIL go. (Held, the GIL would
    # pass to the reader only while the callback between the passes runs.)
    layers = [256, 256, 10]
    x = spread(3000 * layers[0], 5, -1, 1).reshape(3000, layers[0])
    y = spread(3000 * layers[-1], 6, 0.1, 0.9).reshape(3000, layers[-1])
    net = synova.Network.create(layers, 1, 0.25)
    pass_ends = []
    readings = []
    done = threading.Event()

    def read_clock():
        while not done.is_set():
            readings.append(time.monotonic_ns())

    def after_pass(passes, training, validation):
        pass_ends.append(time.monotonic_ns())
        return False

    reader = threading.Thread(target=read_clock)
    reader.start()
    try:
        net.train(x, y, 0.25, 0.0, 2, callback=after_pass, threads=1)
    finally:
        done.set()
        reader.join()
    first, second = pass_ends
    quarter = (second - first) // 4
    assert any(first + quarter < t < second - quarter for t in readings)


def interrupted_at(point, call):
    """Runs call() with KeyboardInterrupt raised after its point-th call of a built-in function in
    the package's network module, where a signal handler's exception comes (Python runs handlers
    once such a call has returned); whether the call got that far."""
    seen = [0]
    here = os.path.join("synova", "network.py")

    def profile(frame, event, arg):
        if event == "c_return" and frame.f_code.co_filename.endswith(here):
            seen[0] += 1
            if seen[0] == point:
                raise KeyboardInterrupt

    sys.setprofile(profile)
    try:
        call()
    except KeyboardInterrupt:
        pass
    finally:
        sys.setprofile(None)
    return seen[0] >= point


def test_a_keyboard_interrupt_anywhere_in_a_call_leaves_the_network_free(tmp_path):
    net = synova.Network.create([2, 3, 1], 1, 1.0)
    x = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
    expected = bits(net.run(x))
    calls = [
        ("run", lambda: net.run(x)),
        ("weights", lambda: net.weights),
        ("test", lambda: net.test(x, [0, 1, 1, 0])),
        ("save", lambda: net.save(tmp_path / "net.wts")),
    ]
    for name, call in calls:
        point = 1
        while interrupted_at(point, call):
            # Free for another thread (which would wait for ever), and for this one.
            other = threading.Thread(target=net.run, args=(x,), daemon=True)
            other.start()
            other.join(10)
            assert not other.is_alive(), "%s, interrupted at %d: the network is still taken" % (name, point)
            assert np.array_equal(bits(net.run(x)), expected), (name, point)
            point += 1
