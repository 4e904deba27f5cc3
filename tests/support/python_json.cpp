// Python reads the JSON from a file, so that any bytes reach it as they were printed.
#include "support/python_json.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace synova::test {

std::string parsed_by_python(const temp_dir& dir, const std::string& json) {
  dir.write("report.json", json);
  dir.write("read.py",
            "import json, sys\n"
            "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
            "for k in sorted(d): print(k + '=' + json.dumps(d[k]))\n");
  const std::string command = "cd '" + dir.path().string() + "' && python3 read.py report.json 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  return out;
}

}  // namespace synova::test
