#pragma once

// Holds an SQLite file's write lock from a connection of its own, as a database browser or a
// backup tool would, until it goes. For the tests of the search history (they link SQLite).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace vellora::testing {

class HistoryLocker {
 public:
  explicit HistoryLocker(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~HistoryLocker() { sqlite3_close_v2(db_); }
  HistoryLocker(const HistoryLocker&) = delete;
  HistoryLocker& operator=(const HistoryLocker&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vellora::testing
