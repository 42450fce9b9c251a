#pragma once
// The account the case-service benchmarks work on: cases, deadlines, tasks, document
// links and search rows written straight into a fresh database in one transaction,
// the way a busy office's account looks after a few years.
#include <QString>
#include <random>

#include "platform/utc_time.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace bench {

struct AccountSize {
  int cases = 0;
  int deadlines = 0;    // spread over the cases in turn
  int links = 0;        // document links, spread the same way
  int search_rows = 0;  // search rows of 60 words each
  int tasks = 0;
};

// "case-0000", "case-0001", ...
QString case_id(int i);
// 64 hexadecimal digits.
QString digest(int i);
// base plus whole days and seconds, as stored.
QString iso(const UtcTime& base, int day_offset, int second = 0);

struct AccountDates {
  UtcTime base = UtcTime::from_parts(2024, 1, 1);
  // Deadlines fall on the days [first_deadline_day, first_deadline_day + deadline_days).
  int first_deadline_day = 0;
  int deadline_days = 700;
};

// Cases have pending digests and no status; one deadline in four is completed and one
// in three waits for upload; every case's first link is its primary one.
void populate_account(const sw::LocalStore& store, const AccountSize& size, std::mt19937& rng,
                      const AccountDates& dates = {});

}  // namespace bench
