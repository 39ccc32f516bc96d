// Reading one stored setting through a fresh CZUVPrefs (named mutex + hive), the way the
// module reads settings, beside two baselines measured in the same run: a std::map look-up
// (the floor of any in-memory store) and one bare SQLite read through a prepared statement on
// a connection of its own to the same hive file (the floor of the hive itself).
//
// Medians come from repetitions; after the run the program prints each median as a ratio to
// the baselines.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchMedians.h"
#include "bench/BenchProfile.h"
#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefs.h"

namespace {

constexpr wchar_t kValue[] = L"bench_value";
constexpr uint32_t kStored = 4242;

void BM_PrefsFreshObjectRead(benchmark::State& state) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    if (!prefs.SetInt(kValue, kStored)) state.SkipWithError("cannot write the value");
  }
  for (auto _ : state) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    uint32_t value = 0;
    if (!prefs.GetInt(kValue, value) || value != kStored) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
}

// A setting never written: the store answers with the main key's built-in default, as it
// does for most settings of a fresh profile.
void BM_PrefsFreshObjectDefaultRead(benchmark::State& state) {
  for (auto _ : state) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    uint32_t value = 0;
    if (!prefs.GetInt(L"popup_hide_delay", value) || value != 1000) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(value);
  }
}

void BM_BaselineMapLookup(benchmark::State& state) {
  std::map<std::wstring, uint32_t> values;
  // As many names as the main key holds defaults, so the tree has a realistic depth.
  for (int i = 0; i < 48; ++i) values[L"setting_" + std::to_wstring(i)] = static_cast<uint32_t>(i);
  values[kValue] = kStored;
  std::wstring name = kValue;
  for (auto _ : state) {
    auto it = values.find(name);
    benchmark::DoNotOptimize(it->second);
  }
}

// The row id of the main key, walked from the root as the registry stores it.
bool MainKeyId(sqlite3* db, int64_t& id) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent=?1 AND name=?2", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  id = 1;
  bool ok = true;
  for (const char* part : {"Software", "Kestrova", "ZUV"}) {
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_text(stmt, 2, part, -1, SQLITE_STATIC);
    ok = ok && sqlite3_step(stmt) == SQLITE_ROW;
    if (ok) id = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return ok;
}

void BM_BaselineSqliteRead(benchmark::State& state) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    prefs.SetInt(kValue, kStored);
  }
  std::string file = zuv::platform::HivePath(zuv::platform::Hive::CurrentUser);
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int64_t key = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      !MainKeyId(db, key) ||
      sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key=?1 AND name=?2", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    state.SkipWithError("cannot open the hive");
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, key);
    sqlite3_bind_text(stmt, 2, "bench_value", -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_int64(stmt, 1) != kStored) {
      state.SkipWithError("read failed");
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

constexpr int kRepetitions = 10;
BENCHMARK(BM_PrefsFreshObjectRead)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrefsFreshObjectDefaultRead)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineMapLookup)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineSqliteRead)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // A profile of its own, so the run never touches the user's settings.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto prefs = reporter.Median("BM_PrefsFreshObjectRead");
  auto byDefault = reporter.Median("BM_PrefsFreshObjectDefaultRead");
  auto map = reporter.Median("BM_BaselineMapLookup");
  auto sql = reporter.Median("BM_BaselineSqliteRead");
  if (prefs.real > 0 && map.real > 0 && sql.real > 0) {
    // Wall time is the goal; CPU time shows what the run cost when other work shared the
    // machine.
    std::printf(
        "\nmedian read through a fresh CZUVPrefs: %.2f us wall, %.2f us CPU (goal < 5 us)\n",
        prefs.real / 1000, prefs.cpu / 1000);
    std::printf("  = %.0f x a std::map look-up (%.1f ns wall; CPU ratio %.0f)\n",
                prefs.real / map.real, map.real, prefs.cpu / map.cpu);
    std::printf("  = %.1f x a bare SQLite read (%.2f us wall; CPU ratio %.1f)\n",
                prefs.real / sql.real, sql.real / 1000, prefs.cpu / sql.cpu);
    std::printf("median default read through a fresh CZUVPrefs: %.2f us wall = %.1f x the bare"
                " read\n", byDefault.real / 1000, byDefault.real / sql.real);
  }
  return 0;
}
