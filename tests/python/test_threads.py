"""Two networks trained in two Python threads at once: the bits of one after the other, and less
wall time than one after the other on two cores (the library trains without the GIL)."""
import os
import threading
import time

import numpy as np
import pytest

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
    start = time.perf_counter()
    for at, job in enumerate(JOBS):
        train(job, results, at)
    return time.perf_counter() - start, results


def at_once():
    results = [None, None]
    threads = [threading.Thread(target=train, args=(job, results, at)) for at, job in enumerate(JOBS)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start, results


def same(a, b):
    return a[0] == b[0] and all(np.array_equal(u, v) for u, v in zip(a[1], b[1])) and np.array_equal(a[2], b[2])


def test_two_networks_at_once_give_the_bits_of_one_after_the_other():
    _, alone = one_after_the_other()
    for _ in range(2):
        _, together = at_once()
        assert all(same(a, b) for a, b in zip(alone, together))


def test_two_networks_at_once_take_less_time_than_one_after_the_other_on_two_cores():
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        pytest.skip("this process may run on one core only")
    # Two cores at a time, another pair each round, so that a core the rest of the machine keeps
    # busy holds back one round only: the threads must pay in one of them, by a generous margin
    # (twice as fast at best).
    ratios = []
    try:
        for round_ in range(6):
            pair = {cores[(2 * round_) % len(cores)], cores[(2 * round_ + 1) % len(cores)]}
            os.sched_setaffinity(0, pair)
            sequential, _ = one_after_the_other()
            parallel, _ = at_once()
            ratios.append(parallel / sequential)
            if ratios[-1] < 0.8:
                break
    finally:
        os.sched_setaffinity(0, cores)
    assert min(ratios) < 0.8, ratios
