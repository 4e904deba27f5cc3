// `synova train`: the network (made from layer sizes and a seed, or read from its file), the
// training set read whole, then passes until convergence, a pass limit or an interrupt; the
// weights saved safely at the end. Nothing is written on a usage or input error or a fault.
#include "cli/train_command.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "cli/cli.hpp"
#include "cli/held_out_options.hpp"
#include "cli/interrupt.hpp"
#include "cli/layers_network.hpp"
#include "cli/named_files.hpp"
#include "cli/owned_network.hpp"
#include "cli/progress.hpp"
#include "engine/fault.hpp"
#include "engine/trainer.hpp"
#include "files/architecture_file.hpp"
#include "files/safe_save.hpp"
#include "pictures/replay_recorder.hpp"
#include "training/pair_file.hpp"
#include "training/pass_log.hpp"
#include "training/pass_loop.hpp"

namespace synova::cli {

namespace {

// Joined at compile time into one table from the shared network and pair options and those of this
// command. The table only describes the options; which of them may go together, and which are
// required, is checked at the top of train_command.
constexpr auto train_option_table = joined_options(
    network_options,
    std::to_array<option_spec>(
        {{"tolerance", 0, "E", "the error tolerance, every output within it ends training (required)"}}),
    pairs_option,
    std::to_array<option_spec>({
        {"max-passes", 0, "N", "stop after N passes without convergence (status 1)"},
        {"save", 0, "FILE", "save the weights at the end, also when stopped by --max-passes or an interrupt"},
        {"save-format", 0, "exact|six-decimals",
         "the saved numbers: the fewest digits that read back exactly (the default), or the interactive program's six "
         "decimals"},
        {"log", 0, "FILE", "write each pass's measures as CSV (pass,max_error,mse,within), thinned on long runs"},
        {"progress", 0, "", "show the pass, its measures and passes per second about once a second"},
        {"threads", 0, "N|auto", "threads to train with (default: auto)"},
        {"validate", 0, "FILE",
         "held-out pairs measured after every pass (val_ columns in the log); --save then writes the best network"},
        {"patience", 0, "N", "with --validate: stop after N passes without a lower validation mse than the best"},
        {"keep", 0, "best|last", "with --validate: the network --save writes (default: best)"},
        {"replay", 0, "FILE", "write an HTML page that replays the training: error curve, network and regions by pass"},
    }));

}  // namespace

// A view, not a copy: the table has static storage, so the span stays valid for the whole run.
const std::span<const option_spec> train_options = train_option_table;

const std::string_view train_details =
    "On success prints 'converged in N passes, max error X'; with --max-passes, 'not converged\n"
    "after N passes, max error X' (status 1). The first SIGINT or SIGTERM stops training after\n"
    "the pair in hand, saves the weights to --save and exits with status 130; a second one ends\n"
    "the program at once. The weights and pass count are those of the interactive program for\n"
    "the same network, set, rate and tolerance. '-' for --save, --log or --replay is standard\n"
    "output, and the outcome line then goes to standard error. A --log that cannot be written\n"
    "whole once training has started gives status 4, the outcome line and the weights as they\n"
    "would be.\n"
    "\n"
    "With --validate, the best network is the one after the pass with the lowest validation mse\n"
    "(the first on ties), and the outcome line ends with ', best validation mse X at pass B';\n"
    "a stop by --patience prints 'stopped at pass P, best validation mse X at pass B' (status 0).\n";

namespace {

// On standard output, or on standard error where --save, --log or --replay has standard output.
void print_line(std::FILE* to, const std::string& line) {
  std::fputs(line.c_str(), to);
  if (to == stdout) {
    flush_standard_output();
  } else {
    std::fflush(to);
  }
}

}  // namespace

// Works in stages whose order matters: usage checks, numbers, network and pairs, output files,
// training, then saving and the outcome line. Up to the start of training a problem is thrown as
// usage_error or input_error; afterwards a failed write is reported on standard error and turned
// into the exit status, so that the other results still come out.
int train_command(const parsed_args& args) {
  if (!args.operands().empty()) throw usage_error("unexpected operand '" + args.operands().front() + "'");
  if (!args.has("set")) throw usage_error("train needs --set FILE");
  // Equal answers mean that both were given or neither was, so one comparison refuses both cases.
  if (args.has("layers") == args.has("net")) throw usage_error("train needs one of --layers and --net");
  if (args.has("net") && args.has("seed")) throw usage_error("--seed goes with --layers, not --net");
  if (args.has("layers") && !args.has("rate")) throw usage_error("--layers needs --rate");
  if (!args.has("tolerance")) throw usage_error("train needs --tolerance");
  if (args.has("save-format") && !args.has("save")) throw usage_error("--save-format goes with --save");
  // The sign is dropped, so -0.01 trains to the same tolerance as 0.01.
  const float tolerance = std::fabs(parse_real("tolerance", *args.value("tolerance")));
  // Empty means that --rate was not given, and a network read by --net then keeps its own rate.
  std::optional<float> rate;
  if (const auto text = args.value("rate")) rate = parse_real("rate", *text);
  std::optional<int> wanted;
  if (const auto text = args.value("pairs"))
    wanted = static_cast<int>(parse_integer("pairs", *text, 1, std::numeric_limits<int>::max()));
  // 0 stands for no limit; the option itself accepts only 1 and up, so it cannot be confused with
  // a given value.
  long max_passes = 0;
  if (const auto text = args.value("max-passes"))
    max_passes = static_cast<long>(parse_integer("max-passes", *text, 1, std::numeric_limits<long>::max()));
  number_form save_form = number_form::exact;
  if (const auto text = args.value("save-format")) {
    if (*text == "six-decimals")
      save_form = number_form::six_decimals;
    else if (*text != "exact")
      throw usage_error("invalid value '" + *text + "' for --save-format: exact or six-decimals");
  }
  trainer_options options;
  // Both "auto" and a missing option leave options.threads at its default.
  if (const auto text = args.value("threads"); text && *text != "auto")
    options.threads = static_cast<int>(parse_integer("threads", *text, 1, most_threads));

  // The flag is true for the three files that are written and false for those that are read. The
  // check comes before any of them is opened.
  refuse_shared_files({{"--net", args.value("net"), false},
                       {"--set", args.value("set"), false},
                       {"--save", args.value("save"), true, "--net"},
                       {"--validate", args.value("validate"), false},
                       {"--log", args.value("log"), true},
                       {"--replay", args.value("replay"), true}});
  // Before the first file is made; an interrupt asks to stop once training has started.
  catch_signals(on_interrupt::stop_asked);

  // Owns the network for the rest of the function; n below is a reference into it, as used by the
  // trainer, the pass loop and the final save.
  owned_network owned;
  if (args.has("net"))
    load_network_file(*args.value("net"), owned);
  else
    create_from_layers(args, owned);
  network& n = owned.n;
  // Set after loading, so that a given --rate replaces the one in the network file.
  if (rate) n.beta = *rate;
  n.epsilon = tolerance;

  const std::string set_name = *args.value("set");
  // One node of the first layer takes no value from the file: with 3 nodes in the first layer and
  // 1 in the last, the sizes passed are 2 and 1.
  auto loaded = read_pair_file(set_name, n.nodes_in_layer.front() - 1, n.nodes_in_layer.back(), wanted);
  // The result holds either an error text or the pairs, so the text must be ruled out before the
  // pairs are moved out.
  if (const auto* error = std::get_if<std::string>(&loaded)) throw input_error(*error);
  pair_block pairs = std::move(std::get<pair_block>(loaded));
  const std::optional<held_out_choice> held_out = held_out_from(args, n);

  // The target is claimed now, so that a name that cannot be written is known before training.
  std::optional<safe_save> save;
  if (const auto name = args.value("save")) {
    save.emplace();
    if (!(*name == "-" ? save->open_descriptor(STDOUT_FILENO) : save->open(*name)))
      throw input_error(shown_output(*name) + ": cannot write the weights file: " + reason(save->error()));
  }
  pass_log log;
  const auto log_name = args.value("log");
  if (log_name && !(*log_name == "-" ? log.open_descriptor(STDOUT_FILENO) : log.open(*log_name)))
    throw input_error(shown_output(*log_name) + ": cannot write the log: " + reason(log.error()));

  // The recorder gathers passes during training, while the file is claimed now and written once at
  // the end. Both are set together, so testing replay is enough later on.
  std::optional<replay_file> replay_save;
  std::optional<replay_recorder> replay;
  if (const auto name = args.value("replay")) {
    replay_file& page = replay_save.emplace();
    if (!(*name == "-" ? page.open_descriptor(STDOUT_FILENO) : page.open(*name)))
      throw input_error(shown_output(*name) + ": cannot write the replay page: " + reason(page.error()));
    replay.emplace(n, pairs, replay_title(n, set_name));
  }

  // From here on an interrupt asks the run to stop; the log's header, written at once, tells a
  // watcher that it is under way (and a log that cannot be written at all stops it here).
  ask_to_stop_from_now();
  if (log.is_open()) {
    log.start_section(held_out.has_value());
    if (log.failed()) throw input_error(shown_output(*log_name) + ": cannot write the log: " + reason(log.error()));
  }

  const bool show_progress = args.has("progress");
  std::optional<ticker> clock;
  std::optional<progress_line> progress;
  if (show_progress) progress.emplace();
  // One ticker paces both the progress line and the flushing of the log, so it is needed when
  // either is in use.
  if (show_progress || log.is_open()) clock.emplace(std::chrono::milliseconds(1000));

  std::optional<held_out_watch> watch;
  // The watch is given a pointer into held_out's values, so held_out has to outlive it and stay
  // unchanged.
  if (held_out)
    watch.emplace(n, held_out_settings{held_out->pairs.values.data(), held_out->pairs.count, held_out->patience,
                                       !held_out->keep_last});
  // Null without --validate, which tells the log and the progress line that there are no held-out
  // measures.
  const auto held_out_measures = [&]() -> const pass_measures* { return watch ? &watch->last() : nullptr; };

  // Faults left over from reading and setting up must not be blamed on the first pass.
  clear_float_faults();
  pass_loop passes(n, pairs.values.data(), pairs.count);
  bool limit_reached = false;
  bool patience_ran_out = false;
  {
    // The block ends the trainer before the code below restores or saves the weights in n.
    trainer trainer_of_pairs(n, options);
    // The first callable is the stop test; the second runs after a pass and sets the two flags
    // that the test reads.
    passes.run(
        trainer_of_pairs, [&] { return interrupted() || limit_reached || patience_ran_out; },
        [&] {
          // A fault ends the run with the program's report (status 3); nothing is saved.
          check_float_faults();
          // Measuring the held-out pairs is floating-point work too, hence the second fault check.
          // This must come before log.record, which asks whether this pass is the new best.
          if (watch) {
            patience_ran_out = watch->after_pass(trainer_of_pairs, passes.cycle());
            check_float_faults();
          }
          log.record(passes.cycle(), passes.last_pass(), held_out_measures(),
                     watch && watch->best_pass() == passes.cycle());
          if (replay) {
            // The network is synchronised only for passes whose state the recorder wants; record
            // itself is called for every pass.
            if (replay->wants(passes.cycle())) trainer_of_pairs.sync();
            replay->record(passes.cycle(), passes.LastCycleMAXERR());
          }
          if (clock && clock->take()) {
            if (progress) progress->report(passes.cycle(), passes.last_pass(), held_out_measures());
            log.flush();
          }
          if (passes.cycle() == max_passes) limit_reached = true;
        });
  }
  check_float_faults();
  if (progress) progress->finish(passes.cycle(), passes.last_pass(), held_out_measures());
  // Must precede write_network, which saves whatever n then holds. The outcome line still gives
  // the last pass's max error, not the best pass's.
  if (watch) watch->restore_best(n);

  int status = status_ok;
  const char* outcome = "converged in";
  // Convergence is tested first: a run that converges on the very pass where the limit is reached,
  // or as an interrupt arrives, counts as converged.
  if (!passes.converged()) {
    status = interrupted() ? status_interrupted : status_not_converged;
    outcome = interrupted() ? "interrupted after" : "not converged after";
  }
  const std::string best = watch ? best_pass_text(*watch) : "";
  // A log that failed once training had started: the run still ends as it would, and the
  // status says that the log is not whole (an interrupt's status stands).
  const bool log_whole = log.close();
  // The message reads the name given to --log, so it relies on close() returning true when no log
  // was asked for.
  if (!log_whole)
    std::fprintf(stderr, "synova: %s: the log could not be written whole: %s\n",
                 shown_output(*args.value("log")).c_str(), reason(log.error()).c_str());
  // Cleared by a failed replay page or a failed weights file; the first failing does not keep the
  // second from being written.
  bool saved = true;
  if (replay && !replay_save->write(replay->finish())) {
    std::fprintf(stderr, "synova: %s: could not write the replay page: %s\n",
                 shown_output(*args.value("replay")).c_str(), reason(replay_save->error()).c_str());
    saved = false;
  }
  if (save) {
    write_network(n, *save, save_form);
    if (save->finish() != save_status::saved) {
      std::fprintf(stderr, "synova: %s: could not write the weights file: %s\n",
                   shown_output(*args.value("save")).c_str(), reason(save->error()).c_str());
      saved = false;
    }
  }
  // An option that was not given compares unequal to "-", so no separate test is needed.
  const bool output_taken = args.value("save") == "-" || args.value("log") == "-" || args.value("replay") == "-";
  std::FILE* const outcome_to = output_taken ? stderr : stdout;
  // Running out of patience counts as success and replaces the status chosen above, even if the
  // pass limit was reached on the same pass.
  if (patience_ran_out && !passes.converged()) {
    print_line(outcome_to, "stopped at pass " + std::to_string(passes.cycle()) + ", " + best + "\n");
    status = status_ok;
  } else {
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld passes, max error %f", outcome, passes.cycle(),
                  static_cast<double>(passes.LastCycleMAXERR()));
    print_line(outcome_to, line + (best.empty() ? std::string() : ", " + best) + "\n");
  }
  // A failed save or replay page outranks everything, even an interrupt. An incomplete log comes
  // next but yields to an interrupt: converged with a broken log gives status_log_incomplete,
  // interrupted with a broken log stays status_interrupted.
  if (!saved) return status_bad_input;
  return log_whole || status == status_interrupted ? status : status_log_incomplete;
}

}  // namespace synova::cli
