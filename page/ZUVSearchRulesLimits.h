// The bounds that keep the service's search rules cheap on the browser thread. Sections: what
// a pattern may be (ZUVAssignPattern); the work a search may do (CZUVRegexWork).
//
// The patterns come from the service and run on every completed document ("url", "urlign")
// and on every link of a result page ("pre", "ign"). The engine's own give-up point grows with
// the square of the pattern's length times the text's length, and a back-reference costs a
// pass over the text on every try, so neither the engine nor a cap on one of the two bounds a
// page: a 6 KB pattern of ".*" ran 12 s on a 311-character address. Hence three bounds:
//   - a pattern longer than kMaxPattern, or with back-references or recursion, is refused as
//     if it did not compile;
//   - a text longer than kMaxText (the browser's longest address) is not searched;
//   - every search runs over iterators that charge a work account one unit per character
//     read, step, copy or comparison, and gives up as the engine does when its own limit
//     is reached (boost::regex_error, error_complexity) once its share or the page's
//     account runs out, or the page's processor time for searching is spent. The engine
//     mostly spends a few nanoseconds per unit, but up to about 100 where it keeps deep
//     stacks of repeats; the time is the backstop for those. Processor time, not the clock on
//     the wall: a loaded machine must not cost a page its icons.
#pragma once

#include <boost/regex.hpp>
#include <chrono>
#include <cstddef>
#include <string>

namespace zuv::search {

// A pattern holds at most this many characters; real rules hold well under 200.
constexpr size_t kMaxPattern = 1024;
// The longest text searched: the browser's longest address.
constexpr size_t kMaxText = 2083;
// The URL map holds at most this many rules; each is tried on every completed document.
constexpr size_t kMaxRules = 50;
// A rule applies at most this many pre steps (each is compiled for every page).
constexpr size_t kMaxPreSteps = 16;

// Work units: one search of a page address, one search of a link, all the links of a page.
// A search of the demo rules over a result link takes about 1,000; a ".*" pattern over an
// address of the longest length about 30,000.
constexpr long long kUrlShare = 16 * 1024;
constexpr long long kLinkShare = 64 * 1024;
constexpr long long kPageWork = 8 * 1024 * 1024;
// Processor time for all the searches of one page's address (every rule's "url" and
// "urlign"), and for all the searches of one page's links: backstops well above what real
// rules take (the demo rule spends about 2 ms on 300 links).
constexpr std::chrono::milliseconds kUrlTime{10};
constexpr std::chrono::milliseconds kPageTime{25};

// Compiles `text` into `pattern` (Perl syntax, case-sensitive). Throws boost::regex_error for
// a pattern that does not compile and, with error_complexity, for one refused here (traced
// with the reason), so that both take the same way.
void ZUVAssignPattern(boost::wregex& pattern, const std::wstring& text);

}  // namespace zuv::search

// A work account for the searches of one page: `total` units and `time` (processor time of
// the thread) for all of them
// together, at most `share` units for any one. Copies are independent accounts. Browser
// thread only.
class CZUVRegexWork {
 public:
  CZUVRegexWork(long long total, long long share, std::chrono::nanoseconds time)
      : left_(total), share_(share), time_(time) {}

  // Whether `pattern` is found anywhere in `text`. Throws boost::regex_error (error_complexity)
  // when the search would exceed its share or what is left of the account, or the text is
  // longer than kMaxText; the units and time spent are charged either way.
  bool Search(const std::wstring& text, const boost::wregex& pattern);
  // The same; on a match, `took` tells whether capture `group` took part in it (false for a
  // group the pattern does not have) and `captured` holds its text.
  bool Search(const std::wstring& text, const boost::wregex& pattern, size_t group, bool& took,
              std::wstring& captured);

  // True once a search gave up because the account ran out: nothing more is searched.
  bool exhausted() const { return left_ <= 0 || time_.count() <= 0; }

 private:
  long long left_;
  long long share_;
  std::chrono::nanoseconds time_;
};
