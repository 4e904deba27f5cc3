// The plot subcommand's arguments and errors: a usage error is one line naming it and the
// hint; a file that is no log is one line naming the file and the line; either way status 2
// and nothing written, an existing picture left as it was.
#include "plot/plot_command.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/in_temp_dir.hpp"

namespace synova {
namespace {

// What the code between construction and take() writes to standard error.
class captured_stderr {
 public:
  // Redirects the descriptor, not just the stream, so that text written straight to descriptor 2
  // is caught too.
  captured_stderr() {
    // Sends out what is already buffered, which would otherwise land in the captured text.
    std::fflush(stderr);
    file_ = std::tmpfile();
    // A second descriptor for the real standard error, kept so that restore can put it back.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  // Covers a capture that ends without take; after take it does nothing more.
  ~captured_stderr() { restore(); }
  // A copy would hold the same saved descriptor, and both objects would restore and close it.
  captured_stderr(const captured_stderr&) = delete;
  captured_stderr& operator=(const captured_stderr&) = delete;

  // Ends the capture before reading: restore flushes the last text into the file and gives
  // standard error back.
  std::string take() {
    restore();
    std::string text;
    // The redirected descriptor shares its file position with file_, so after the writes it stands
    // at the end.
    std::rewind(file_);
    // c is an int so that a byte of 0xFF is not mistaken for EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  // May be called repeatedly: the first call sets saved_ to -1 and later ones return at once.
  void restore() {
    if (saved_ < 0) return;
    // Has to come before the descriptor is switched back, or text still buffered would go to the
    // real standard error and be missing from the capture.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  // The real standard error while the capture runs, -1 once it has been given back.
  int saved_ = -1;
};

// The tests name files without a directory in the arguments and check them through dir_, so they
// count on dir_ being the current directory.
class PlotCommand : public test::in_temp_dir {
 protected:
  // good.csv is a valid log; bad.csv repeats pass 1 on its third line, which gives the bad.csv:3
  // of the expected errors.
  PlotCommand() {
    dir_.write("good.csv", "pass,max_error\n1,0.500000\n2,0.250000\n");
    dir_.write("bad.csv", "pass,max_error\n1,0.500000\n1,0.250000\n");
  }

  // The status and what went to standard error.
  std::pair<int, std::string> run(const std::vector<std::string>& args) {
    // The capture spans only the command itself; take ends it before the caller's checks run.
    captured_stderr errors;
    const int status = plot_command(args);
    return {status, errors.take()};
  }
};

TEST_F(PlotCommand, UsageErrorsNameTheProblemAndWriteNothing) {
  const std::string hint = "\nTry 'synova --help'.\n";
  struct usage_case {
    const char* comment;
    std::vector<std::string> args;
    std::string error;
  };
  // An unknown long option is named without its value, so "--log=x" is reported as '--log', and so
  // is --linear when given a value. A short option has no form with '=', so "-o=out.svg" is
  // reported whole. A tolerance must be a finite number to its last character, which rules out
  // "0.1x" and "inf".
  static const std::vector<usage_case> cases = {
      {"nothing", {}, "synova: plot: no log file given" + hint},
      {"no log", {"-o", "out.svg"}, "synova: plot: no log file given" + hint},
      {"no picture", {"good.csv"}, "synova: plot: no picture file given (-o FILE)" + hint},
      {"-o without its file", {"good.csv", "-o"}, "synova: plot: option '-o' needs a value" + hint},
      {"an empty file name", {"good.csv", "-o", ""}, "synova: plot: option '-o' needs a file name" + hint},
      {"--tolerance without its value", {"good.csv", "-o", "out.svg", "--tolerance"},
       "synova: plot: option '--tolerance' needs a value" + hint},
      {"--tolerance a word", {"good.csv", "-o", "out.svg", "--tolerance", "small"},
       "synova: plot: --tolerance: 'small' is not a number" + hint},
      {"--tolerance with text after", {"good.csv", "-o", "out.svg", "--tolerance=0.1x"},
       "synova: plot: --tolerance: '0.1x' is not a number" + hint},
      {"--tolerance infinite", {"good.csv", "-o", "out.svg", "--tolerance", "inf"},
       "synova: plot: --tolerance: 'inf' is not a number" + hint},
      {"an unknown option", {"good.csv", "-o", "out.svg", "--colour"}, "synova: plot: unknown option '--colour'" + hint},
      {"an unknown option with a value", {"good.csv", "--log=x", "-o", "out.svg"},
       "synova: plot: unknown option '--log'" + hint},
      {"a value given to --linear", {"good.csv", "-o", "out.svg", "--linear=yes"},
       "synova: plot: unknown option '--linear'" + hint},
      {"-o= is no form of -o", {"good.csv", "-o=out.svg"}, "synova: plot: unknown option '-o=out.svg'" + hint},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto [status, errors] = run(c.args);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors, c.error);
    // The complete list of names, so a stray file of any name would fail the case, not just an
    // out.svg.
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"bad.csv", "good.csv"}));
  }
}

TEST_F(PlotCommand, AFileThatIsNoLogLeavesTheOldPictureAlone) {
  dir_.write("out.svg", "old picture");
  struct input_case {
    const char* comment;
    std::vector<std::string> args;
    std::string error;
  };
  // With good.csv first and bad.csv second, the old picture survives only if all logs are read
  // before the picture is written. After "--", "-x.set" is taken as a file name and not as an
  // option.
  static const std::vector<input_case> cases = {
      {"passes not increasing", {"good.csv", "bad.csv", "-o", "out.svg"},
       "synova: bad.csv:3: pass 1 follows pass 1: the passes of a section must increase\n"},
      {"the first of the logs", {"bad.csv", "good.csv", "-o", "out.svg"},
       "synova: bad.csv:3: pass 1 follows pass 1: the passes of a section must increase\n"},
      {"a training set given as a log", {"good.csv", "-o", "out.svg", "--", "-x.set"},
       "synova: -x.set:1: not a log: the first line must be \"pass,max_error\"\n"},
      {"no such log", {"missing.csv", "-o", "out.svg"}, "synova: cannot read missing.csv: No such file or directory\n"},
  };
  dir_.write("-x.set", "0 0 0\n");
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto [status, errors] = run(c.args);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors, c.error);
    EXPECT_EQ(dir_.read("out.svg"), "old picture");
  }
}

TEST_F(PlotCommand, APictureThatCannotBeWrittenIsAnError) {
  // A directory under the picture's name is a target that cannot be replaced by a file.
  std::filesystem::create_directory(dir_.file("pictures"));
  // Not const, because std::tie assigns both again below.
  auto [status, errors] = run({"good.csv", "-o", "pictures"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(errors, "synova: cannot write pictures\n");
  std::tie(status, errors) = run({"good.csv", "-o", "no/such/dir/out.svg"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(errors, "synova: cannot write no/such/dir/out.svg: No such file or directory\n");
  dir_.write("out.svg", "old picture");
  // Makes the save fail at its rename step, where the old picture is still in place.
  inject_save_fault(save_fault::rename);
  std::tie(status, errors) = run({"good.csv", "-o", "out.svg"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(dir_.read("out.svg"), "old picture");
  // Besides the old picture, this shows that the failed saves leave no temporary file behind.
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"bad.csv", "good.csv", "out.svg", "pictures"}));
}

// Three spellings of one request must give the same picture byte for byte: the output as "--output
// FILE", "--output=FILE" and "-o FILE", the tolerance with '=' or as the next argument, and the
// log first, last or in between.
TEST_F(PlotCommand, OptionsInAnyOrderAndEveryForm) {
  const auto [status, errors] = run({"--linear", "--tolerance=0.1", "good.csv", "--output", "a.svg"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(run({"good.csv", "--output=b.svg", "--tolerance", "0.1", "--linear"}).first, 0);
  // "-0.1" is taken as the option's value despite its leading minus, and the sign makes no
  // difference: the picture must equal the one for 0.1.
  EXPECT_EQ(run({"-o", "c.svg", "--tolerance", "-0.1", "--linear", "good.csv"}).first, 0);
  const std::string picture = dir_.read("a.svg");
  EXPECT_TRUE(picture.starts_with("<?xml"));
  EXPECT_EQ(dir_.read("b.svg"), picture);
  EXPECT_EQ(dir_.read("c.svg"), picture);
}

}  // namespace
}  // namespace synova
