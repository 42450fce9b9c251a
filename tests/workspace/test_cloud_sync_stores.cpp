// The outbox, cursor and switch stores of cloud sync.
#include <gtest/gtest.h>

#include "smart_workspace/infrastructure/persistence/sql.h"
#include "smart_workspace/infrastructure/persistence/sync_stores.h"
#include "workspace_fixture.h"

namespace sw::testing {
namespace {

// Drives the outbox, the cursor and the on/off switch of cloud sync against the fixture's store.
// The queue repository is built anew for each call, so what one step leaves for the next is in the
// database and not in an object. Tests enqueue rows, move them between pending, in flight, failed
// and done, and read them back by mutation id. Where a state depends on earlier sends or on
// elapsed time, the row is edited with SQL instead.
class SyncOutbox : public WorkspaceTest {
 protected:
  SyncQueueRepository queue() { return SyncQueueRepository(store()); }
  // The lookup is dereferenced unchecked, so the mutation id must already have been enqueued.
  SyncQueueEntry row(const QString& mutation_id) { return *queue().get_by_mutation_id(mutation_id); }
};

struct RequeueCase {
  const char* name;
  QString status_before;  // the row's state when it is queued again
  int retries_before;
  QString status_after;
  int retries_after;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// bytes.
void PrintTo(const RequeueCase& c, std::ostream* os) { *os << c.name; }

class SyncOutboxRequeue : public SyncOutbox, public ::testing::WithParamInterface<RequeueCase> {};

TEST_P(SyncOutboxRequeue, SameMutationIdUpdatesTheOneRowAndTheLaterPayloadWins) {
  const RequeueCase c = GetParam();
  const auto first =
      queue().enqueue("deadline", "e1", SyncOperation::UPSERT, {{"title", "first"}}, "deadline:e1:2");
  // The state is forced by SQL, so every case starts from the same first enqueue and differs only
  // in status and retry count.
  store().write([&](SQLite::Database& db) {
    sql::exec(db, "UPDATE sync_queue SET status = ?, retry_count = ? WHERE mutation_id = 'deadline:e1:2'",
              c.status_before, c.retries_before);
  });
  queue().enqueue("deadline", "e1", SyncOperation::UPSERT, {{"title", "second"}}, "deadline:e1:2");

  const SyncQueueEntry stored = row("deadline:e1:2");
  EXPECT_EQ(stored.queue_id, first.queue_id);  // keeps its place in the sending order
  EXPECT_EQ(stored.payload_json, R"({"title":"second"})");
  EXPECT_EQ(stored.status, c.status_after);
  EXPECT_EQ(stored.retry_count, c.retries_after);
  // A count of 1 shows that the second enqueue changed the row and did not add another beside it.
  EXPECT_EQ(store().read([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM sync_queue").getInt();
  }),
            1);
}

// A failed row with 2 retries goes back to pending with 0, while a row in flight keeps both its
// status and its 2 retries, although its payload is replaced too.
INSTANTIATE_TEST_SUITE_P(
    States, SyncOutboxRequeue,
    ::testing::Values(RequeueCase{"pending", QueueStatus::PENDING, 0, QueueStatus::PENDING, 0},
                      RequeueCase{"done", QueueStatus::DONE, 0, QueueStatus::PENDING, 0},
                      RequeueCase{"failed", QueueStatus::FAILED, 2, QueueStatus::PENDING, 0},
                      RequeueCase{"in_flight", QueueStatus::IN_FLIGHT, 2, QueueStatus::IN_FLIGHT, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncOutbox, FailedPushesCountRetriesAndTheRowStaysListed) {
  const auto e = queue().enqueue("deadline", "e1", SyncOperation::UPSERT, {}, "m1");
  // Each pass hides the row while it is in flight and adds one retry when it fails, so three
  // passes give 3.
  for (int i = 0; i < 3; ++i) {
    queue().mark_in_flight(e.queue_id);
    EXPECT_TRUE(queue().list_pending().isEmpty());
    queue().mark_failed(e.queue_id);
  }
  const auto listed = queue().list_pending();
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].retry_count, 3);
  EXPECT_EQ(listed[0].status, QueueStatus::FAILED);
  // A failed row still counts as pending; marking it done is what brings the count to 0.
  EXPECT_EQ(queue().pending_count(), 1);
  queue().mark_done(e.queue_id);
  EXPECT_EQ(queue().pending_count(), 0);
}

TEST_F(SyncOutbox, ListsTheOldestHundredByDefault) {
  store().write([&](SQLite::Database&) {
    for (int i = 0; i < 150; ++i)
      queue().enqueue("deadline", QString::number(i), SyncOperation::UPSERT, {},
                      QStringLiteral("m%1").arg(i));
  });
  const auto listed = queue().list_pending();
  ASSERT_EQ(listed.size(), 100);
  // Ids m0 to m149 go in by number, so the list must stop at m99. Ordering by the id's text would
  // put m100 before m2.
  EXPECT_EQ(listed.first().mutation_id, "m0");
  EXPECT_EQ(listed.last().mutation_id, "m99");
}

TEST_F(SyncOutbox, InFlightRowsPastTheLeaseReturnToTheQueue) {
  const auto old_row = queue().enqueue("deadline", "a", SyncOperation::UPSERT, {}, "old");
  const auto new_row = queue().enqueue("deadline", "b", SyncOperation::UPSERT, {}, "new");
  queue().mark_in_flight(QStringList{old_row.queue_id, new_row.queue_id});
  const UtcTime now = utc_now();
  // The old row's last attempt is set 301 seconds back, one second past the lease of 300; the new
  // row keeps the time of its real marking.
  store().write([&](SQLite::Database& db) {
    sql::exec(db, "UPDATE sync_queue SET last_attempt_at = ? WHERE mutation_id = 'old'",
              format_datetime(UtcTime::from_micros(now.micros() - 301LL * 1000000)));
  });
  EXPECT_EQ(queue().reclaim_stale_in_flight(300), 1);
  EXPECT_EQ(row("old").status, QueueStatus::PENDING);
  EXPECT_EQ(row("new").status, QueueStatus::IN_FLIGHT);
}

TEST_F(SyncOutbox, CursorAndSwitch) {
  const SyncCursorRepository cursor(store());
  // Having no cursor is distinct from holding "0", which is a stored value like any other.
  EXPECT_FALSE(cursor.get().has_value());
  cursor.set("0");
  EXPECT_EQ(cursor.get(), QString("0"));
  cursor.set("120");
  EXPECT_EQ(cursor.get(), QString("120"));

  const CloudSyncSettingsStore settings(store());
  EXPECT_FALSE(settings.is_enabled());
  // Letter case is ignored, but only the word "true" switches sync on: "yes" reads as off. The
  // first entry names std::pair because the list's element type is deduced from it.
  for (const auto& [text, on] : {std::pair{"TRUE", true}, {"True", true}, {"false", false}, {"yes", false}}) {
    settings.put(CloudSyncSettingsStore::ENABLED_KEY, text);
    EXPECT_EQ(settings.is_enabled(), on) << text;
  }
  settings.set_last_sync_at("");
  EXPECT_FALSE(settings.get_last_sync_at().has_value());
  settings.set_last_sync_at("2025-03-01T08:00:00+00:00");
  EXPECT_EQ(settings.get_last_sync_at(), QString("2025-03-01T08:00:00+00:00"));
}

}  // namespace
}  // namespace sw::testing
