/* synova.h: feed-forward networks trained by online back-propagation, from C and C++.
 *
 * The same engine as the synova program, to the bit: a network loaded, created, trained and
 * saved here has the weights and outputs the program gives for the same inputs.
 *
 * Threads: there is no global state. Any number of networks may exist at once; each is used
 * by one thread at a time, and different networks may be used in different threads at once.
 *
 * Arithmetic: every call that computes runs in the default floating-point environment (round
 * to nearest, no trap, no flush to zero) and gives the caller's environment, flags included,
 * back as it found it. Numeric faults are reported, never signalled: no call ends the process,
 * prints or lets an exception out.
 */
#ifndef SYNOVA_H
#define SYNOVA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the calls that return an int. */
#define SYNOVA_OK 0
#define SYNOVA_NOT_CONVERGED 1  /* synova_train: max_passes passes, none of them without an update */
#define SYNOVA_INVALID (-1)     /* an argument out of range: a null pointer, a count, a rate... */
#define SYNOVA_FAULT (-2)       /* a numeric fault: synova_fault() gives the program's report */
#define SYNOVA_NO_MEMORY (-3)   /* memory could not be had; the network is as it was */
#define SYNOVA_CANNOT_WRITE (-4) /* synova_save: the file could not be written; it is as it was */

/* A network: its layers, weights, learning rate and the state of its last call. */
typedef struct synova_network synova_network;

/* Reads a network file as the program does. Null on failure, with the reason (one line, no
 * newline, e.g. "net.wts: This is not an architectural file.") in error when error_size is not
 * 0, cut to error_size - 1 bytes and ended by a NUL. error may be null when error_size is 0. */
synova_network *synova_load(const char *path, char *error, size_t error_size);

/* Creates a network as the creation dialogue does, with its weights for the same seed.
 * counts holds the layers numbers the dialogue asks for: the input entries (0 to 32766), the
 * width of each hidden layer, its bias node included (1 to 32767), the output entries (1 to
 * 32767); layers is 2 to 32767. rate is the learning rate saved with the network, finite.
 * Null for counts out of range or when memory cannot be had. */
synova_network *synova_create(int layers, const int *counts, int seed, float rate);

/* Writes the network file safely: an existing file is replaced only once the whole new one is
 * on the disk, and is left as it was on failure. SYNOVA_OK, SYNOVA_CANNOT_WRITE, SYNOVA_INVALID,
 * or SYNOVA_FAULT for a network a training fault made unusable. */
int synova_save(const synova_network *net, const char *path);

/* The number of inputs of one observation and of outputs it gives (0 for a null network). */
int synova_inputs(const synova_network *net);
int synova_outputs(const synova_network *net);

/* The number of layers (0 for a null network), and their widths as the network file lists them,
 * bias nodes counted, into widths[0 .. min(layers, size) - 1] when widths is not null. */
int synova_layers(const synova_network *net, int *widths, int size);

/* The number of weights (0 for a null network), and the weights themselves, in the order of the
 * network file, into weights[0 .. min(count, size) - 1] when weights is not null: matrix after
 * matrix from the input layer up, each a row per node of the upper layer (its bias node
 * included), each row a weight per node of the lower layer, the bias node's first. */
long synova_weights(const synova_network *net, float *weights, long size);

/* One observation: synova_inputs() values in, synova_outputs() values out, as the program's
 * propagation computes them (its results file writes them to six decimals). SYNOVA_OK,
 * SYNOVA_INVALID, SYNOVA_NO_MEMORY, or SYNOVA_FAULT: the pass met a numeric fault, outputs are
 * untouched, and the network stays as it was and usable. */
int synova_run(synova_network *net, const float *inputs, float *outputs);

/* count observations at once: count * synova_inputs() values one observation after another in,
 * count * synova_outputs() values out in the same order, each observation's the bits synova_run
 * gives it. threads is 0 to take as many threads as pay for count observations of this network,
 * up to the cores the process may run on (for a few observations, those synova_run takes: one,
 * or several for a wide network), or 1 to 1024: at most that many. count 0 does nothing;
 * inputs and outputs may then be null. SYNOVA_OK, SYNOVA_INVALID, SYNOVA_NO_MEMORY (outputs
 * partly written, the network as it was), or SYNOVA_FAULT: the observation *fault_at (when
 * fault_at is not null; 0 for a network a training fault made unusable) met a numeric fault,
 * the outputs of those before it are written and the rest unspecified, and the network stays
 * as it was and usable. */
int synova_run_many(synova_network *net, const float *inputs, long count, float *outputs, int threads,
                    long *fault_at);

/* Trains as the program does on count pairs, each synova_inputs() inputs then synova_outputs()
 * targets, one after another in pairs: pass after pass over the pairs, in order, until a whole
 * pass needs no update or max_passes (at least 1) passes have run. rate becomes the network's
 * learning rate (saved with it); tolerance, taken as its magnitude, is the error tolerance;
 * both must be finite. Every call starts a new run.
 *
 * SYNOVA_OK when a pass needed no update, SYNOVA_NOT_CONVERGED after max_passes passes without
 * that; then *passes is the number of passes as the program's completion message counts them
 * and *max_error the largest output error of the last pass (LastCycleMAXERR); either pointer
 * may be null. Otherwise *passes and *max_error are untouched, and:
 *   SYNOVA_FAULT: a numeric fault in a pass. The network is then unusable: its weights are
 *     those of the failing pass when it stopped. synova_run, synova_train and synova_save
 *     return SYNOVA_FAULT from then on and synova_fault() keeps the report; synova_inputs,
 *     synova_outputs and synova_free still work.
 *   SYNOVA_NO_MEMORY, SYNOVA_INVALID: the network is as it was. */
int synova_train(synova_network *net, const float *pairs, int count, float rate, float tolerance,
                 long max_passes, long *passes, float *max_error);

/* The report of the network's last numeric fault in the program's own words (it starts with
 * newlines, as the program prints it), or "" when it has met none. Valid until the next call
 * on the network. */
const char *synova_fault(const synova_network *net);

/* Releases the network; null is allowed. */
void synova_free(synova_network *net);

#ifdef __cplusplus
}
#endif

#endif
