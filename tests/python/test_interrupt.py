"""Ctrl-C during a long training: a timer sends SIGINT to the process, training stops after the
pair in hand, KeyboardInterrupt is raised, and the network is usable, as trained so far, with the
process's handler and wakeup descriptor as they were. Each case runs in a process of its own, so
that a signal that came too early or too late cannot end the test session."""
import subprocess
import sys

import pytest

SCRIPT = r'''
import os, pickle, signal, sys, threading, time
import numpy as np
import synova

rng = np.random.RandomState(0)
x = rng.uniform(0, 1, (200, 8)).astype(np.float32)
y = rng.uniform(0.2, 0.8, (200, 3)).astype(np.float32)
net = synova.Network.create([8, 16, 3], seed=1, rate=1.0)
before = net.weights
passes = []
callback = (lambda p, t, v: passes.append(p)) if sys.argv[1] == "callback" else None
log = sys.argv[2] if sys.argv[1] == "log" else None
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    # Random targets and no tolerance: it would train for ever.
    net.train(x, y, 0.5, 0.0, callback=callback, log=log)
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted within 10 s:", time.monotonic() - start < 10)
print("handler as it was:", signal.getsignal(signal.SIGINT) is signal.default_int_handler)
print("wakeup descriptor as it was:", signal.set_wakeup_fd(-1) == -1)
print("trained:", any(not np.array_equal(a, b) for a, b in zip(before, net.weights)))
print("the training's rate:", net.rate, pickle.loads(pickle.dumps(net)).rate)
print("runs:", net.run(x).shape)
print("trains on:", net.train(x, y, 0.5, 0.0, 3).passes)
'''

EXPECTED = """interrupted within 10 s: True
handler as it was: True
wakeup descriptor as it was: True
trained: True
the training's rate: 0.5 0.5
runs: (200, 3)
trains on: 3
"""


@pytest.mark.parametrize("mode", ["plain", "callback", "log"])
def test_ctrl_c_stops_training_and_leaves_a_usable_network(tmp_path, mode):
    done = subprocess.run([sys.executable, "-c", SCRIPT, mode, str(tmp_path / "run.csv")], capture_output=True,
                          text=True, timeout=120)
    assert (done.stdout, done.returncode) == (EXPECTED, 0), done.stderr
    if mode == "log":
        lines = (tmp_path / "run.csv").read_text().splitlines()
        assert lines[0].startswith("pass,max_error,") and len(lines) > 1


OWN_HANDLER_SCRIPT = r'''
import os, select, signal, threading
import numpy as np
import synova

rng = np.random.RandomState(0)
x = rng.uniform(0, 1, (200, 8)).astype(np.float32)
y = rng.uniform(0.2, 0.8, (200, 3)).astype(np.float32)
net = synova.Network.create([8, 16, 3], seed=1, rate=0.5)
# The process's own handler of Ctrl-C, and its own wakeup descriptor (as asyncio sets them),
# with a handler for SIGUSR1 whose signal comes during training too.
calls = []
signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
signal.signal(signal.SIGUSR1, lambda signum, frame: None)
read, write = os.pipe()
os.set_blocking(write, False)
signal.set_wakeup_fd(write)
threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGUSR1)).start()
threading.Timer(0.6, os.kill, (os.getpid(), signal.SIGINT)).start()
outcome = net.train(x, y, 0.5, 0.0)
print("stopped:", outcome.stopped)
print("the handler ran once:", calls == [signal.SIGINT])
ready, _, _ = select.select([read], [], [], 0)
got = os.read(read, 64) if ready else b""
print("the descriptor got both:", signal.SIGUSR1 in got and signal.SIGINT in got)
'''


def test_ctrl_c_with_a_handler_of_the_process_stops_training_and_runs_it():
    done = subprocess.run([sys.executable, "-c", OWN_HANDLER_SCRIPT], capture_output=True, text=True, timeout=120)
    assert (done.stdout, done.returncode) == (
        "stopped: True\nthe handler ran once: True\nthe descriptor got both: True\n", 0), done.stderr
