// The classes and the worst pairs over the measure of a set.
#include "training/set_report.hpp"

#include <algorithm>

#include "training/measuring.hpp"

namespace synova {

// Tells whether a set's targets can be read as classes, measures the set pair by pair, and gathers
// a confusion matrix and a ranked list of the worst pairs. report_on_set settles the class
// question first, since the callback it hands to the measure fills the matrix only where
// report.classes is set. The ratios are worked out from the finished counts at each call and
// stored nowhere.
bool targets_name_classes(const float* pairs, int count, std::size_t inputs, std::size_t outputs) {
  const std::size_t width = inputs + outputs;
  for (int p = 0; p < count; ++p) {
    const float* targets = pairs + static_cast<std::size_t>(p) * width + inputs;
    std::size_t ones = 0;
    for (std::size_t i = 0; i < outputs; ++i) {
      if (targets[i] == 1.0f) {
        ++ones;
      } else if (targets[i] != 0.0f) {
        return false;
      }
    }
    if (outputs > 1 && ones != 1) return false;
  }
  return true;
}

std::optional<double> class_figures::precision(int c) const {
  long put = 0;
  // Sums column c, every pair put in c whatever its target. With rows {3,1} and {2,4},
  // precision(1) is 4 / (1 + 4) = 0.8, while recall(1) sums the row and gives 4 / 6.
  for (const auto& row : confusion) put += row[static_cast<std::size_t>(c)];
  if (put == 0) return std::nullopt;
  return static_cast<double>(confusion[static_cast<std::size_t>(c)][static_cast<std::size_t>(c)]) /
         static_cast<double>(put);
}

std::optional<double> class_figures::recall(int c) const {
  const auto& row = confusion[static_cast<std::size_t>(c)];
  long in = 0;
  for (const long v : row) in += v;
  if (in == 0) return std::nullopt;
  return static_cast<double>(row[static_cast<std::size_t>(c)]) / static_cast<double>(in);
}

double class_figures::accuracy() const {
  long pairs = 0;
  for (const auto& row : confusion)
    for (const long v : row) pairs += v;
  // An empty matrix gives 0 here, not an empty optional as precision and recall do.
  return pairs == 0 ? 0.0 : static_cast<double>(right) / static_cast<double>(pairs);
}

namespace {

// The class a row of targets or outputs names, by the rules above.
int class_of(const float* values, std::size_t outputs) {
  if (outputs == 1) return values[0] >= 0.5f ? 1 : 0;
  std::size_t largest = 0;
  for (std::size_t i = 1; i < outputs; ++i)
    if (values[i] > values[largest]) largest = i;
  return static_cast<int>(largest);
}

}  // namespace

set_report report_on_set(trainer& t, const network& n, const float* pairs, int count, float tolerance,
                         std::size_t worst, std::optional<bool> classes) {
  const auto inputs = static_cast<std::size_t>(n.nodes_in_layer.front() - 1);
  const auto outputs = static_cast<std::size_t>(n.nodes_in_layer.back());
  set_report report;
  // A caller's answer, even false, skips the scan of the targets.
  if (classes ? *classes : targets_name_classes(pairs, count, inputs, outputs)) {
    class_figures& f = report.classes.emplace();
    f.classes = outputs == 1 ? 2 : static_cast<int>(outputs);
    f.confusion.assign(static_cast<std::size_t>(f.classes), std::vector<long>(static_cast<std::size_t>(f.classes), 0));
  }
  std::vector<worst_pair> all;
  if (worst > 0) all.reserve(static_cast<std::size_t>(count));
  pair_measure measure(n, tolerance);
  report.measures = measure.run(t, pairs, count, [&](const measured_pair& p) {
    if (report.classes) {
      const int target = class_of(p.pair + inputs, outputs);
      const int output = class_of(p.outputs, outputs);
      ++report.classes->confusion[static_cast<std::size_t>(target)][static_cast<std::size_t>(output)];
      if (target == output) ++report.classes->right;
    }
    // Every pair is kept until the end, as a later one may still displace any of them.
    if (worst > 0) all.push_back({p.index, p.largest});
  });
  // Asking for more pairs than were measured gives them all.
  const std::size_t kept = std::min(worst, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                    [](const worst_pair& a, const worst_pair& b) {
                      // The index settles equal errors because partial_sort is not stable: errors
                      // 0.5, 0.9, 0.5 with two kept give pairs 1 and 0.
                      return a.error > b.error || (a.error == b.error && a.index < b.index);
                    });
  all.resize(kept);
  report.worst = std::move(all);
  return report;
}

}  // namespace synova
