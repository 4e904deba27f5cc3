// The engine's files, each header taken with its source as one module, include one another
// without a cycle: a trainer is built from a plan that was chosen before, and no module needs
// one that needs it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace synova {
namespace {

namespace fs = std::filesystem;

using include_graph = std::map<std::string, std::set<std::string>>;

// Module (a file's name without its extension) -> the engine modules it includes.
include_graph engine_includes(const fs::path& dir) {
  include_graph graph;
  const std::string include = "#include \"engine/";
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string module = entry.path().stem().string();
    std::set<std::string>& targets = graph[module];
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(include, 0) != 0) continue;
      const std::string name = line.substr(include.size(), line.find('"', include.size()) - include.size());
      const std::string target = fs::path(name).stem().string();
      if (target != module) targets.insert(target);
    }
  }
  return graph;
}

// A cycle as "a -> b -> a", or empty when there is none.
std::string first_cycle(const include_graph& graph) {
  std::map<std::string, int> state;  // 1: on the path being followed, 2: done
  std::vector<std::string> path;
  std::string found;
  const auto visit = [&](const auto& self, const std::string& module) -> void {
    state[module] = 1;
    path.push_back(module);
    if (const auto it = graph.find(module); it != graph.end())
      for (const std::string& next : it->second) {
        if (!found.empty()) break;
        if (state[next] == 1) {
          for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) found += *p + " -> ";
          found += next;
        } else if (state[next] == 0) {
          self(self, next);
        }
      }
    path.pop_back();
    state[module] = 2;
  };
  for (const auto& [module, targets] : graph)
    if (found.empty() && state[module] == 0) visit(visit, module);
  return found;
}

TEST(EngineIncludes, NoModuleIncludesOneThatIncludesIt) {
  const fs::path engine = fs::path(__FILE__).parent_path().parent_path().parent_path() / "src" / "engine";
  ASSERT_TRUE(fs::is_directory(engine)) << engine;
  const include_graph graph = engine_includes(engine);
  // The trainer's own modules are among those read.
  for (const char* module : {"trainer", "trainer_choice", "trainer_planned", "trainer_packing", "trainer_bias_row"})
    ASSERT_TRUE(graph.count(module)) << module;
  EXPECT_EQ(first_cycle(graph), "");
}

TEST(EngineIncludes, ACycleIsFound) {
  // A module that includes one that includes it, two steps away from the start.
  const include_graph graph = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {"b"}}};
  EXPECT_EQ(first_cycle(graph), "b -> c -> d -> b");
}

}  // namespace
}  // namespace synova
