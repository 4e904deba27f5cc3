"""Networks trained in Python threads: two at once give the bits of one after the other, and
Python code goes on in another thread while one trains (the library trains without the GIL)."""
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
