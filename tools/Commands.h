// zuvctl's command groups. Each takes the words after its group name, prints its results
// on standard output and its errors on standard error, and answers the exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/resources/Resources.h"

using Args = std::vector<std::wstring>;

int RunTarget(const Args& args);
int RunReg(const Args& args);
int RunDom(const Args& args);
int RunCss(const Args& args);
int RunCache(const Args& args);
int RunUseService(const Args& args);
int RunRegister(const Args& args);
int RunQuery(const Args& args);
int RunRate(const Args& args);
int RunPending(const Args& args);
int RunSubmit(const Args& args);
int RunUpdate(const Args& args);
int RunRules(const Args& args);
int RunImage(const Args& args);
// RunImage over the pictures of `resources` (the module's, or a test's own).
int RunImageWith(const Args& args, const zuv::platform::ResourceTable& resources);
int RunPage(const Args& args);
int RunCookies(const Args& args);

// Output helpers shared by the groups: UTF-8 lines on stdout / stderr.
void Print(const std::wstring& line);
int Fail(const std::wstring& message);  // prints "zuvctl: message" to stderr, answers 1
