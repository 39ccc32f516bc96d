// The bounds of the search rules. Sections: refusing patterns; the counting iterator; searches
// within a work account.
#include "page/ZUVSearchRulesLimits.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Clock.h"

namespace zuv::search {

// --- Refusing patterns -----------------------------------------------------------------
namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// What after "(?" refers to another group: "(?1)", "(?+1)", "(?-1)", "(?R)", "(?&n)",
// "(?P>n)", "(?P=n)".
bool IsGroupCall(const std::wstring& p, size_t at) {
  if (at >= p.size()) return false;
  wchar_t c = p[at];
  if (IsDigit(c) || c == L'R' || c == L'&') return true;
  if ((c == L'+' || c == L'-') && at + 1 < p.size() && IsDigit(p[at + 1])) return true;
  return c == L'P' && at + 1 < p.size() && (p[at + 1] == L'>' || p[at + 1] == L'=');
}

// The first back-reference or recursion in `p`, read as the engine reads Perl syntax but on
// the safe side: inside a character class an escaped digit is octal to the engine and a
// group call is plain text, yet they are refused here too. Text quoted by \Q...\E is skipped.
const wchar_t* FindReference(const std::wstring& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == L'\\' && i + 1 < p.size()) {
      wchar_t c = p[i + 1];
      if (c == L'Q') {
        size_t end = p.find(L"\\E", i + 2);
        if (end == std::wstring::npos) return nullptr;
        i = end + 1;
        continue;
      }
      if ((c >= L'1' && c <= L'9') || c == L'g' || c == L'k') return L"back-reference";
      ++i;
      continue;
    }
    if (p[i] == L'(' && i + 1 < p.size() && p[i + 1] == L'?' && IsGroupCall(p, i + 2)) {
      return L"back-reference or recursion";
    }
  }
  return nullptr;
}

}  // namespace

void ZUVAssignPattern(boost::wregex& pattern, const std::wstring& text) {
  const wchar_t* reason = nullptr;
  if (text.size() > kMaxPattern) {
    reason = L"too long";
  } else {
    reason = FindReference(text);
  }
  if (reason) {
    ZUV_TRACE(L"CZUVSearch: pattern refused (%s, %u characters)\n", reason, static_cast<unsigned>(text.size()));
    throw boost::regex_error(boost::regex_constants::error_complexity);
  }
  pattern.assign(text);
}

// --- The counting iterator -------------------------------------------------------------
// (A named namespace: the iterator's operators that the engine does not use would be unused
// functions in an unnamed one.)
namespace detail {

// The units and processor time one search may still spend. The first read, step or
// comparison past either gives up, once: the engine keeps using its iterators while it
// unwinds after the throw. Copies are charged but never give up (containers copy under
// noexcept guarantees). The engine's cost per unit is not constant (up to about 100 ns where
// it keeps deep stacks of repeats), so the thread's processor time is the backstop; reading
// it is a system call, made every kClockEvery units, so a search that stays below that many
// is not timed at all.
class Meter {
 public:
  static constexpr int kClockEvery = 4096;

  Meter(long long units, long long timeNs) : left_(units), timeNs_(timeNs) {}
  void Charge() { --left_; }
  void Spend() {
    --left_;
    if (--untilClock_ > 0 && left_ > 0) return;
    if (gaveUp_) return;
    if (left_ > 0) {
      untilClock_ = kClockEvery;
      const uint64_t now = zuv::platform::ThreadCpuNs();
      if (!timed_) {
        timed_ = true;
        since_ = now;
        return;
      }
      if (static_cast<long long>(now - since_) < timeNs_) return;
    }
    gaveUp_ = true;
    throw boost::regex_error(boost::regex_constants::error_complexity);
  }
  long long left() const { return left_; }
  // Processor time since the search was first timed.
  long long ElapsedNs() const { return timed_ ? static_cast<long long>(zuv::platform::ThreadCpuNs() - since_) : 0; }

 private:
  long long left_;
  long long timeNs_;
  uint64_t since_ = 0;
  int untilClock_ = kClockEvery;
  bool timed_ = false;
  bool gaveUp_ = false;
};

// A random-access iterator over the text that charges its meter for every operation the
// engine makes with it, so the units track the engine's work whatever the pattern does.
class CountingIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = wchar_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const wchar_t*;
  using reference = const wchar_t&;

  CountingIterator() = default;
  CountingIterator(const wchar_t* at, Meter* meter) : at_(at), meter_(meter) {}
  CountingIterator(const CountingIterator& other) : at_(other.at_), meter_(other.meter_) { Charge(); }
  CountingIterator& operator=(const CountingIterator& other) {
    at_ = other.at_;
    meter_ = other.meter_;
    Charge();
    return *this;
  }
  ~CountingIterator() = default;

  const wchar_t* base() const { return at_; }

  reference operator*() const {
    Spend();
    return *at_;
  }
  reference operator[](difference_type n) const {
    Spend();
    return at_[n];
  }
  CountingIterator& operator++() {
    Spend();
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  CountingIterator& operator--() {
    Spend();
    --at_;
    return *this;
  }
  CountingIterator operator--(int) {
    CountingIterator before = *this;
    --*this;
    return before;
  }
  CountingIterator& operator+=(difference_type n) {
    Spend();
    at_ += n;
    return *this;
  }
  CountingIterator& operator-=(difference_type n) {
    Spend();
    at_ -= n;
    return *this;
  }
  friend CountingIterator operator+(CountingIterator it, difference_type n) { return it += n; }
  friend CountingIterator operator+(difference_type n, CountingIterator it) { return it += n; }
  friend CountingIterator operator-(CountingIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const CountingIterator& a, const CountingIterator& b) {
    a.Spend();
    return a.at_ - b.at_;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    a.Spend();
    return a.at_ == b.at_;
  }
  friend bool operator!=(const CountingIterator& a, const CountingIterator& b) { return !(a == b); }
  friend bool operator<(const CountingIterator& a, const CountingIterator& b) {
    a.Spend();
    return a.at_ < b.at_;
  }
  friend bool operator>(const CountingIterator& a, const CountingIterator& b) { return b < a; }
  friend bool operator<=(const CountingIterator& a, const CountingIterator& b) { return !(b < a); }
  friend bool operator>=(const CountingIterator& a, const CountingIterator& b) { return !(a < b); }

 private:
  void Spend() const {
    if (meter_) meter_->Spend();
  }
  void Charge() const {
    if (meter_) meter_->Charge();
  }

  const wchar_t* at_ = nullptr;
  Meter* meter_ = nullptr;  // not owned; outlives every iterator of its search
};

}  // namespace detail
}  // namespace zuv::search

// --- Searches within a work account ------------------------------------------------------
bool CZUVRegexWork::Search(const std::wstring& text, const boost::wregex& pattern) {
  bool took = false;
  std::wstring captured;
  return Search(text, pattern, 0, took, captured);
}

bool CZUVRegexWork::Search(const std::wstring& text, const boost::wregex& pattern, size_t group, bool& took,
                           std::wstring& captured) {
  using zuv::search::detail::CountingIterator;
  took = false;
  captured.clear();
  if (exhausted() || text.size() > zuv::search::kMaxText) {
    throw boost::regex_error(boost::regex_constants::error_complexity);
  }
  zuv::search::detail::Meter meter(std::min(left_, share_), time_.count());
  const long long granted = meter.left();
  struct Settle {  // charges what the search spent, however it ends
    CZUVRegexWork& work;
    const zuv::search::detail::Meter& meter;
    long long granted;
    // A search that gave up for want of the account's units or time leaves none behind
    // (spent is at least what was granted then).
    ~Settle() {
      work.left_ -= granted - meter.left();
      work.time_ -= std::chrono::nanoseconds(meter.ElapsedNs());
    }
  } settle{*this, meter, granted};
  boost::match_results<CountingIterator> what;
  const CountingIterator first(text.data(), &meter), last(text.data() + text.size(), &meter);
  if (!boost::regex_search(first, last, what, pattern)) return false;
  if (group < what.size() && what[group].matched) {
    took = true;
    captured.assign(what[group].first.base(), what[group].second.base());
  }
  return true;
}
