// The processor's clock as the benchmark's core runs it, for the cycles a connection update
// takes: timed on a chain of dependent additions, and as the system reports it.
#pragma once

namespace synova::bench {

// Cycles per second of the calling thread's core now: a chain of dependent register additions
// (one a cycle on every x86-64 and AArch64 core) timed against the steady clock, the fastest
// of a few short runs, since an interruption can only slow one. 0 on other processors.
double measured_clock_hz();

// "cpu MHz" of /proc/cpuinfo for the first core, in cycles per second; 0 when it is not there.
// On a virtual machine it is often the host's nominal rate, not the one the core runs at.
double reported_clock_hz();

}  // namespace synova::bench
