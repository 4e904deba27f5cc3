"""Ctrl-C during a long library call. Python runs its signal handlers only between bytecodes, so
none runs while the main thread is inside the library; but the signal's number is written to the
wakeup file descriptor at once, and a watching thread reads it there and asks the library to stop
(synova_interrupt is safe from any thread). The call returns after the pair in hand, and the
process's own handler of SIGINT runs then: Python's raises KeyboardInterrupt. The signals read
from the descriptor are handed on to the one that was set before (asyncio's, for one).
"""
import os
import select
import signal
import sys
import threading

from ._library import lib

_STOP = b"\0"  # no signal has the number 0: the watcher's own end


class Interruptible:
    def __init__(self, handle):
        self._handle = handle
        self.interrupted = False
        self._active = False
        self._active_handler = None  # the process's handler of SIGINT, run once the call has stopped

    def __enter__(self):
        # Only the main thread receives signals' handlers; Ctrl-C ignored, or left to end the
        # process, is left so.
        if threading.current_thread() is not threading.main_thread():
            return self
        previous = signal.getsignal(signal.SIGINT)
        if not callable(previous):
            return self
        self._read, self._write = os.pipe()
        os.set_blocking(self._write, False)
        try:
            self._old_fd = signal.set_wakeup_fd(self._write)
        except ValueError:
            os.close(self._read)
            os.close(self._write)
            return self
        self._old_handler = signal.signal(signal.SIGINT, self._handler)
        self._active_handler = self._old_handler
        self._watcher = threading.Thread(target=self._watch, name="synova-interrupt", daemon=True)
        self._watcher.start()
        self._active = True
        return self

    def _handler(self, signum, frame):
        self.interrupted = True

    def _watch(self):
        while True:
            # Once interrupted, asked again and again: a call that had not yet started when the
            # signal came would clear a single request.
            ready, _, _ = select.select([self._read], [], [], 0.05 if self.interrupted else None)
            got = os.read(self._read, 64) if ready else b""
            if signal.SIGINT in got:
                self.interrupted = True
            signals = got.replace(_STOP, b"")
            if signals and self._old_fd >= 0:
                try:
                    os.write(self._old_fd, signals)
                except OSError:  # full or closed: as when the signal came with it set
                    pass
            if self.interrupted:
                lib.synova_interrupt(self._handle)
            if _STOP[0] in got:
                return

    def __exit__(self, kind, value, traceback):
        if self._active:
            os.write(self._write, _STOP)
            self._watcher.join()
            signal.set_wakeup_fd(self._old_fd)
            signal.signal(signal.SIGINT, self._old_handler)
            os.close(self._read)
            os.close(self._write)
            self._active = False
        if self.interrupted and kind is None and self._active_handler is not None:
            handler, self._active_handler = self._active_handler, None
            if handler is signal.default_int_handler:
                raise KeyboardInterrupt
            handler(signal.SIGINT, sys._getframe(1))
        return False
