// What a script runner printed so far into its output file, a line each (without the line
// ends); the file is left at its end for what comes next.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zuvtest {

inline std::vector<std::string> PrintedLines(std::FILE* out) {
  std::fflush(out);
  std::rewind(out);
  std::vector<std::string> lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  std::fseek(out, 0, SEEK_END);
  return lines;
}

}  // namespace zuvtest
