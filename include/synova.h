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
#define SYNOVA_STOPPED 2   /* synova_train_with: the callback, patience or an interrupt asked to stop */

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
 * on the disk, and is left as it was on failure. Each number is written with the fewest digits
 * that read back to the same float, so synova_load gives back this very network. SYNOVA_OK, SYNOVA_CANNOT_WRITE, SYNOVA_INVALID,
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

/* The learning rate saved with the network: its file's, its creation's or its last training's (0
 * for a null network). */
float synova_rate(const synova_network *net);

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

/* The measures of a training pass or of a set of pairs, the same on every machine and thread
 * count. A pass's are taken from the outputs each pair's forward pass gave before its update. */
typedef struct synova_measures {
  long pairs;        /* pairs measured */
  float max_error;   /* the largest |target - output| over the pairs' outputs */
  double mse;        /* mean over pairs x outputs of (target - output)^2, squared and summed in double,
                        pair order then output order */
  long within;       /* pairs whose every output is within the tolerance */
} synova_measures;

/* Called after every pass, in the thread that called synova_train_with, with the pass's training
   measures and (validation given) the validation measures (NULL without validation). A nonzero
   return stops the run: synova_train_with then returns SYNOVA_STOPPED, the network as after that
   pass (or the best one, see keep_last). The callback may use the network it trains: its calls
   see the network as after the pass (synova_save writes that network) and leave the training as
   it was; synova_train and synova_train_with on it return SYNOVA_INVALID there, and synova_free of
   it is undefined. */
typedef int (*synova_pass_callback)(void *context, long pass, const synova_measures *training,
                                    const synova_measures *validation);

typedef struct synova_train_options {
  float rate;                    /* learning rate */
  float tolerance;               /* every output within it: the pair needs no update */
  long max_passes;               /* at most this many passes (>= 1) */
  const float *validation;       /* validation pairs, as the training pairs; NULL: none */
  int validation_count;
  long patience;                 /* with validation: stop after this many passes without a strictly lower
                                    validation mse than the best so far; 0: never */
  int keep_last;                 /* with validation: 0 keeps the best network (lowest validation mse, the
                                    first on ties), 1 the last */
  int threads;                   /* 0: the fastest count here; otherwise 1..1024 */
  synova_pass_callback after_pass;  /* NULL: none */
  void *context;                 /* handed to after_pass */
} synova_train_options;

typedef struct synova_train_outcome {
  long passes;                   /* passes made */
  int converged;                 /* 1 when a pass needed no update */
  long best_pass;                /* with validation: the pass with the lowest validation mse; 0 otherwise */
  synova_measures training;      /* of the last pass */
  synova_measures validation;    /* of the last pass (pairs 0 without validation) */
  synova_measures best_validation; /* of best_pass (pairs 0 without validation) */
} synova_train_outcome;

/* Fills *options with the defaults (rate 1, tolerance 0.1, max_passes LONG_MAX, no validation, patience 0,
   keep_last 0, threads 0, no callback). */
void synova_train_options_init(synova_train_options *options);

/* Trains as synova_train does (the same bits), with options. Returns SYNOVA_OK (converged),
   SYNOVA_NOT_CONVERGED (max_passes reached), SYNOVA_STOPPED (callback or patience), or the errors of
   synova_train. outcome may be NULL. */
int synova_train_with(synova_network *net, const float *pairs, int count, const synova_train_options *options,
                      synova_train_outcome *outcome);

/* Measures the network on count pairs (no update): the measures of `synova test`. tolerance < 0: within
   is not computed (left 0). */
int synova_measure(synova_network *net, const float *pairs, int count, float tolerance, synova_measures *out);

/* Interrupting a long call from another thread or a signal handler: asks the network's current
   synova_train_with to stop after the pair in hand (it returns SYNOVA_STOPPED). Async-signal-safe. */
void synova_interrupt(synova_network *net);

/* Releases the network; null is allowed. Using the network afterwards, or releasing it again, is
 * undefined. */
void synova_free(synova_network *net);

#ifdef __cplusplus
}
#endif

#endif
