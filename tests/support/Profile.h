// Test support: a fresh profile per test, so hives, kernel objects and settings never leak
// from one test into another.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zuvtest {

// Points $ZUV_HOME at a new empty folder for the life of the object and restores the old one
// afterwards; also forgets the trace decision, the error ring, faults and the clock offset.
class ScopedProfile {
 public:
  ScopedProfile();
  ~ScopedProfile();
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;

  const std::string& dir() const { return dir_; }
  // Decides tracing now and keeps that decision past this profile. For the end of a test
  // process: static objects trace as it exits, when the thread can no longer open settings.
  void KeepTraceDecision();

 private:
  bool keepTraceDecision_ = false;
  std::string dir_;
  std::string previous_;
};

// A test with its own profile.
class ProfileTest : public ::testing::Test {
 protected:
  ScopedProfile profile_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace zuvtest
