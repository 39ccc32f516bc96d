// What a result page printed by `zuvhost` (its "html" command) shows of the add-on's icons.
#pragma once

#include <iterator>
#include <regex>
#include <string>

namespace zuvtest {

inline size_t Count(const std::string& text, const std::regex& pattern) {
  return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                           std::sregex_iterator()));
}

// The icon right after a result link, for `target`, showing `picture`.
inline std::regex IconOf(const std::string& target, const std::string& picture) {
  return std::regex("</a><div zuvtarget=\"" + std::regex_replace(target, std::regex(R"(\.)"), R"(\.)") +
                    "\" style=\"background: url\\(zuv:" + picture + "\\.png\\)");
}

}  // namespace zuvtest
