// Switching cloud sync on, queueing, and the push of the outbox against the scripted server.
#include <gtest/gtest.h>

#include <QThread>

#include "cloud_sync_fixture.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw::testing {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Runs the sync service against a scripted HTTP server and a local SQLite store, and checks both
// ends: the requests the server recorded and the rows left in sync_queue. Queue calls turn
// deadlines and catalogue entries into rows, a push sends those rows as mutations, and the answer
// decides the status of each row and the sync state of its deadline. Sync has to be on before
// anything is queued, because queue calls store nothing while it is off. A route must be scripted
// before the push it is meant to answer, and signed_in_ is the switch for the session.
class CloudSyncSwitch : public CloudSyncTest {};

// Sets only the id and the name; a test that cares about another field, such as the fingerprint,
// sets it on the returned entry.
CaseCatalogEntry catalog(const QString& id, const QString& name) {
  CaseCatalogEntry entry;
  entry.workspace_id = id;
  entry.case_name = name;
  return entry;
}

TEST_F(CloudSyncSwitch, SignedInRegistersTheDeviceStoresTheFlagBackfillsAndAsksForARun) {
  // The case and deadline are made before the service exists and no queue call is made for them,
  // so the rows counted below can only come from the backfill.
  const QString case_id = make_case("Lease dispute 2024");
  make_deadline(case_id, "Reply to motion");
  auto service = make_service();
  int asked = 0;
  service->attach_auto_sync([&] { ++asked; });

  EXPECT_TRUE(service->ensure_enabled_if_authenticated());
  EXPECT_TRUE(service->is_enabled());
  const auto registrations = server_.requests_to(kPrefix + "/devices/register");
  ASSERT_EQ(registrations.size(), 1u);
  const QJsonObject body = registrations[0].json().object();
  EXPECT_EQ(body.value("device_id").toString(), device_->id);
  // isNull is true only for an explicit JSON null. A missing key reads as undefined and would fail
  // here, so the key has to be sent even without a token.
  EXPECT_TRUE(body.value("push_token").isNull());
  EXPECT_FALSE(body.value("app_version").toString().isEmpty());
  // One deadline, and the case twice (catalogue entry and case entry).
  EXPECT_EQ(service->pending_count(), 3);
  // Only a lower bound: the callback may be asked more than once while sync is switched on.
  EXPECT_GE(asked, 1);
}

TEST_F(CloudSyncSwitch, RefusedRegistrationOrNoSessionLeavesSyncOff) {
  // Scripted before the service tries to register, so the failure comes from the server and not
  // from a missing session.
  route("POST", "/devices/register", [](const RecordedRequest&) { return json(500, {{"error", "down"}}); });
  auto service = make_service();
  EXPECT_FALSE(service->ensure_enabled_if_authenticated());
  EXPECT_FALSE(service->is_enabled());

  // The second half has no session. Clearing the requests drops the refused registration, so a
  // count of 0 proves the call gave up before contacting the server.
  signed_in_ = false;
  server_.clear_requests();
  EXPECT_FALSE(service->ensure_enabled_if_authenticated());
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(CloudSyncSwitch, WithSyncOffNothingIsQueuedAndEveryStepSkips) {
  auto service = make_service();
  const Deadline d = make_deadline(make_case("A"), "T");
  // The deadline calls are not checked for a result, so the row count below is the evidence for
  // them; the case call also reports its refusal as false.
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  service->queue_deadline_delete(d.deadline_id);
  EXPECT_FALSE(service->queue_case_upsert(catalog("abc", "Case")));
  EXPECT_EQ(count_rows(), 0);
  const QJsonObject run = service->sync_now();
  // Each step must appear in the result with its own reason. A step left out would read as an
  // empty string and fail.
  for (const char* step : {"push", "reconcile", "pull", "import"})
    EXPECT_EQ(run.value(step).toObject().value("reason").toString(), "disabled") << step;
  EXPECT_EQ(service->get_local_status().value("enabled").toBool(), false);
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(CloudSyncSwitch, CatalogueRefusesPseudoCasesAndFileNames) {
  auto service = enabled_service();
  // The file extension and the "mobile-" prefix are matched in either letter case, an empty id is
  // refused, and a name of two spaces counts as empty. One refused part is enough: "abc" is a good
  // id, yet "scan.docx" sinks it.
  const std::pair<QString, QString> refused[] = {{"abc", "Decision.PDF"},
                                                 {"abc", "scan.docx"},
                                                 {"mobile-remind-later", "Remind"},
                                                 {"MOBILE-x", "X"},
                                                 {"", "X"},
                                                 {"abc", "  "}};
  for (const auto& [id, name] : refused)
    EXPECT_FALSE(service->queue_case_upsert(catalog(id, name))) << id.toStdString() << name.toStdString();
  EXPECT_EQ(count_rows(), 0);
  CaseCatalogEntry entry = catalog("abc", " Lease dispute 2024 ");
  entry.document_fingerprint = QString("pending:123");
  // One accepted call writes two rows, the catalogue entry first and the case entry second; the
  // indexes used below depend on that order.
  EXPECT_TRUE(service->queue_case_upsert(entry));
  EXPECT_EQ(count_rows(), 2);
  const auto rows = SyncQueueRepository(store()).list_pending();
  const QJsonObject catalogue = QJsonDocument::fromJson(rows[0].payload_json.toUtf8()).object();
  EXPECT_EQ(rows[0].entity_id, "case-catalog:abc");
  // The surrounding spaces are trimmed before the name is stored in the payload.
  EXPECT_EQ(catalogue.value("name").toString(), "Lease dispute 2024");
  // A fingerprint that starts with "pending:" goes out as an explicit null, not as its text.
  EXPECT_TRUE(catalogue.value("document_fingerprint").isNull());
  EXPECT_EQ(rows[1].entity_type, "case");
}

TEST_F(CloudSyncSwitch, OneRowPerDeadlineVersion) {
  auto service = enabled_service();
  Deadline d = make_deadline(make_case("A"), "T");
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  // Same deadline at the same version, so the second call adds no row.
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  EXPECT_EQ(count_rows(), 1);
  // Raised only in memory, never saved: the version on the object passed in decides whether a new
  // row is due.
  ++d.version;
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  EXPECT_EQ(count_rows(), 2);
}

class CloudSyncPush : public CloudSyncTest {
 protected:
  // Three deadlines queued; returns their mutation ids in sending order.
  QStringList queue_three(CloudSyncService& service) {
    // Needs a service with sync on and an empty outbox. The ids are read back from every pending
    // row, so earlier rows would shift the indexes, and with sync off the list would be empty.
    const QString case_id = make_case("A");
    QStringList ids;
    for (const char* title : {"one", "two", "three"}) {
      const Deadline d = make_deadline(case_id, title);
      service.queue_deadline_upsert(d, QString("A"), std::nullopt);
    }
    for (const SyncQueueEntry& row : SyncQueueRepository(store()).list_pending()) ids << row.mutation_id;
    return ids;
  }
};

TEST_F(CloudSyncPush, SendsTheBatchWithTokenDeviceAndIdempotencyKey) {
  auto service = enabled_service();
  const QStringList ids = queue_three(*service);
  // No push route is scripted here, so the fixture's usual answer applies, which accepts all
  // three.
  const QJsonObject result = service->push_pending();
  EXPECT_EQ(result.value("accepted").toArray().size(), 3);
  const auto pushes = server_.requests_to(kPrefix + "/sync/push");
  ASSERT_EQ(pushes.size(), 1u);
  // The key for the whole batch is the id of its first mutation.
  EXPECT_EQ(pushes[0].header("idempotency-key"), ids[0].toUtf8());
  EXPECT_EQ(pushes[0].header("content-type"), "application/json");
  const QJsonObject envelope = pushes[0].json().object();
  EXPECT_TRUE(envelope.value("device_cursor").isNull());
  const QJsonObject first = envelope.value("mutations").toArray()[0].toObject();
  EXPECT_EQ(first.value("mutation_id").toString(), ids[0]);
  EXPECT_EQ(first.value("payload").toObject().value("device_id").toString(), device_->id);
  // Acceptance shows in two places: the queue rows stay but become DONE, and the deadlines
  // themselves become SYNCED.
  EXPECT_EQ(count_status(QueueStatus::DONE), 3);
  for (const Deadline& d : DeadlineRepository(store()).list_all()) EXPECT_EQ(d.sync_state, SyncState::SYNCED);
}

// The server took one, refused one as a conflict and said nothing of the third (and
// named a mutation that was never sent): the third must go again, not wait forever.
TEST_F(CloudSyncPush, PartialAcceptMarksConflictsAndSendsTheRestAgain) {
  auto service = enabled_service();
  const QStringList ids = queue_three(*service);
  // A mutation id is parted by colons with the entity id in the middle: "deadline:never-sent:1"
  // would give "never-sent".
  const QString conflict_entity = ids[1].section(':', 1, 1);
  int conflict_events = 0;
  // Subscribed before the push, since the event is raised while the answer is being handled.
  service->events().subscribe("SyncConflictDetected", [&](const CloudEvent&) { ++conflict_events; });
  route("POST", "/sync/push", [&](const RecordedRequest&) {
    return json(200, {{"accepted", QJsonArray{ids[0], "deadline:never-sent:1"}},
                      {"conflicts",
                       QJsonArray{QJsonObject{{"mutation_id", ids[1]}, {"entity_id", conflict_entity}}}}});
  });
  service->push_pending();

  EXPECT_EQ(conflict_events, 1);
  EXPECT_EQ(DeadlineRepository(store()).get(conflict_entity)->sync_state, SyncState::CONFLICT);
  EXPECT_EQ(DeadlineRepository(store()).get(ids[0].section(':', 1, 1))->sync_state, SyncState::SYNCED);
  // A mutation the answer does not mention is treated as failed, which keeps it eligible for
  // another push.
  EXPECT_EQ(SyncQueueRepository(store()).get_by_mutation_id(ids[2])->status, QueueStatus::FAILED);
  EXPECT_EQ(count_rows(), 3);  // nothing invented for the id that was never sent

  service->push_pending();
  // Push requests are counted from 0, so this is the second one. It must hold the unmentioned
  // mutation alone, without the accepted or the conflicting one.
  const QJsonArray again = pushed_mutations(1);
  ASSERT_EQ(again.size(), 1);
  EXPECT_EQ(again[0].toObject().value("mutation_id").toString(), ids[2]);
}

// One unusable answer. The name becomes the suffix of the generated test, so it has to be unique
// and made of letters, digits and underscores.
struct BadAnswer {
  const char* name;
  ScriptedResponse response;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadAnswer. Without it a failure would print the struct as raw bytes.
void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

// CloudSyncPush already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second copy of that base.
class CloudSyncPushBadAnswer : public CloudSyncPush, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(CloudSyncPushBadAnswer, KeepsEveryRowForTheNextPush) {
  // The short timeout keeps the "slow" case quick: its answer is held back, so the push can end
  // only by timing out.
  auto service = enabled_service(/*timeout_ms=*/300);
  queue_three(*service);
  ScriptedResponse answer = GetParam().response;
  route("POST", "/sync/push", [answer](const RecordedRequest&) { return answer; });
  const QJsonObject result = service->push_pending();
  // Must come after the push has returned. Released earlier, the held answer could arrive in time
  // and the timeout would go untested.
  server_.release_held();

  // The default of true makes a result without an "ok" field fail the check as well.
  EXPECT_EQ(result.value("ok").toBool(true), false) << QJsonDocument(result).toJson().constData();
  EXPECT_EQ(count_rows(), 3);
  // Failed rows still count as pending, which is why both counts are 3.
  EXPECT_EQ(count_status(QueueStatus::FAILED), 3);
  EXPECT_EQ(service->pending_count(), 3);
  // The token never reaches an error text.
  EXPECT_FALSE(QJsonDocument(result).toJson().contains(kToken.toUtf8()));
}

// The body is well formed, so the delay alone is what makes this answer unusable.
ScriptedResponse held() {
  ScriptedResponse r = ScriptedResponse::json(200, QByteArray(R"({"accepted":[]})"));
  r.hold = true;
  return r;
}

// Four kinds of trouble: error statuses, bodies that do not parse, valid JSON of the wrong shape,
// and no answer in time or at all. The text "all" in place of a list must not be taken as
// acceptance of every row.
INSTANTIATE_TEST_SUITE_P(
    Answers, CloudSyncPushBadAnswer,
    ::testing::Values(
        BadAnswer{"server_error", ScriptedResponse::json(500, QByteArray(R"({"error":"down"})"))},
        BadAnswer{"sign_in_required", ScriptedResponse::json(401, QByteArray(R"({"error":"x"})"))},
        BadAnswer{"forbidden", ScriptedResponse::json(403, QByteArray(R"({"error":"x"})"))},
        BadAnswer{"malformed", ScriptedResponse::json(200, QByteArray("{\"accepted\": [nope"))},
        BadAnswer{"truncated", ScriptedResponse::json(200, QByteArray("{\"accepted\": [\"deadl"))},
        BadAnswer{"array_body", ScriptedResponse::json(200, QByteArray("[1,2]"))},
        BadAnswer{"accepted_not_a_list", ScriptedResponse::json(200, QByteArray(R"({"accepted":"all"})"))},
        BadAnswer{"slow", held()},
        BadAnswer{"connection_dropped",
                  [] {
                    ScriptedResponse r;
                    r.drop_connection = true;
                    return r;
                  }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudSyncPush, AnOversizedAnswerIsRefusedAndTheRowsStay) {
  auto service = enabled_service();
  queue_three(*service);
  // The body is valid JSON with a proper "accepted" list, padded by 50 MiB, so its size is the
  // only ground for refusing it.
  route("POST", "/sync/push", [](const RecordedRequest&) {
    return ScriptedResponse::json(
        200, QByteArray(R"({"accepted":[],"pad":")") + QByteArray(50 * 1024 * 1024, 'x') + "\"}");
  });
  const QJsonObject result = service->push_pending();
  EXPECT_FALSE(result.value("ok").toBool(true));
  // The server answered 200, but the result must not say so. An absent status_code also reads as 0
  // here.
  EXPECT_EQ(result.value("status_code").toInt(), 0);
  EXPECT_EQ(service->pending_count(), 3);
}

// Rows a push took and never heard back about (a crash, a quit) go again once
// their lease has passed; younger ones are left to the push that holds them.
TEST_F(CloudSyncPush, InFlightRowsPastTheLeaseAreSentAgain) {
  auto service = enabled_service();
  const QStringList ids = queue_three(*service);
  const SyncQueueRepository queue(store());
  QStringList all;
  for (const auto& row : queue.list_pending()) all << row.queue_id;
  // All three rows now look as if a push had taken them and never finished.
  queue.mark_in_flight(all);
  const UtcTime now = utc_now();
  // Moves the first row's attempt back by 6 × 60 × 1,000,000 microseconds, six minutes, which is
  // past the lease. The other two keep their fresh attempt and must stay in flight.
  store().write([&](SQLite::Database& db) {
    sql::exec(db, "UPDATE sync_queue SET last_attempt_at = ? WHERE mutation_id = ?",
              format_datetime(UtcTime::from_micros(now.micros() - 6LL * 60 * 1000000)), ids[0]);
  });
  service->push_pending();
  const QJsonArray sent = pushed_mutations(0);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].toObject().value("mutation_id").toString(), ids[0]);
  EXPECT_EQ(count_status(QueueStatus::IN_FLIGHT), 2);
}

// Nothing of a deadline goes while a change of it is in flight: its later edit and
// delete wait for that answer. The delete names the version this device last had from
// the service (not the one its own unsent edit raised), and once the edit is taken,
// that edit's version.
TEST_F(CloudSyncPush, ADeadlinesLaterChangesWaitForTheOneInFlightAndADeleteNamesWhatItRead) {
  auto service = enabled_service();
  Deadline d = make_deadline(make_case("A"), "one");
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  // The service accepts this version, which makes it the one a later delete has to name.
  service->push_pending();
  ASSERT_EQ(pushed_mutations(0).size(), 1);
  const int had = d.version;

  d.title = "one, edited";
  // Saving raises the version on d itself. If had is 1, the edit is version 2.
  DeadlineRepository(store()).save(d);  // at the next version
  ASSERT_EQ(d.version, had + 1);
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  const SyncQueueRepository queue(store());
  const QList<SyncQueueEntry> edit = queue.list_pending();
  ASSERT_EQ(edit.size(), 1);
  queue.mark_in_flight(edit.first().queue_id);  // a push took it and has not heard back
  // The stored deadline is gone from here on, so the delete is queued from the object d.
  DeadlineRepository(store()).remove(d.deadline_id);
  service->queue_deadline_delete_of(d);
  // Reads the queue afresh on each call. With no delete row it returns an empty object, whose
  // base_version reads as 0 and fails the check.
  const auto delete_row = [&] {
    for (const SyncQueueEntry& row : queue.list_pending())
      if (row.operation == SyncOperation::DELETE_)
        return QJsonDocument::fromJson(row.payload_json.toUtf8()).object();
    return QJsonObject();
  };
  // With had at 1 the delete names 1, although d already carries 2: the service has not yet taken
  // the edit.
  EXPECT_EQ(delete_row().value("base_version").toInt(), had);

  service->push_pending();
  // The count is still the one push from the start. The delete is not in flight itself, but it is
  // held back by the edit of the same deadline.
  EXPECT_EQ(server_.requests_to(kPrefix + "/sync/push").size(), 1u) << "sent while a change was in flight";

  // The lease passes: the edit goes alone, then the delete, naming the edit's version.
  store().write([&](SQLite::Database& db) {
    sql::exec(db, "UPDATE sync_queue SET last_attempt_at = ? WHERE status = 'in_flight'",
              format_datetime(UtcTime::from_micros(utc_now().micros() - 6LL * 60 * 1000000)));
  });
  // One call sends two requests: accepting the edit frees the delete, which then goes in a batch
  // of its own.
  service->push_pending();
  const QJsonArray first = pushed_mutations(1), second = pushed_mutations(2);
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(first[0].toObject().value("mutation_id").toString(), edit.first().mutation_id);
  ASSERT_EQ(second.size(), 1);
  EXPECT_EQ(second[0].toObject().value("operation").toString(), "delete");
  // The queued delete said had; it must go out with had + 1, now that the service holds the edit.
  EXPECT_EQ(second[0].toObject().value("payload").toObject().value("base_version").toInt(), had + 1);
  EXPECT_EQ(service->pending_count(), 0);
}

// The user chose a side of the deadline's conflict while its push was out: whatever
// comes back for the change the choice replaced changes nothing (no conflict shown
// again, nothing sent again).
TEST_F(CloudSyncPush, AnAnswerForAChangeReplacedMeanwhileChangesNothing) {
  struct Case {
    const char* name;
    bool conflict;  // else the push fails
  };
  for (const Case& c : {Case{"a conflict", true}, Case{"a failed push", false}}) {
    SCOPED_TRACE(c.name);
    auto service = enabled_service();
    const Deadline d = make_deadline(make_case("A"), c.name);
    service->queue_deadline_upsert(d, QString("A"), std::nullopt);
    route("POST", "/sync/push", [&](const RecordedRequest& r) {
      // Done inside the handler, because only then is the row in flight with its answer still to
      // come.
      store().write([](SQLite::Database& db) {
        sql::exec(db, "UPDATE sync_queue SET status = 'superseded' WHERE status = 'in_flight'");
      });
      if (!c.conflict) return json(503, {{"error", "busy"}});
      const QJsonObject m = r.json().object().value("mutations").toArray()[0].toObject();
      // Names the mutation and entity just sent, with a server version and payload, so that only
      // the row's changed status can keep the conflict from being recorded.
      const QJsonObject conflict{{"mutation_id", m.value("mutation_id")},
                                 {"entity_id", m.value("entity_id")},
                                 {"server_version", 9},
                                 {"server_deleted", true},
                                 {"server_payload", QJsonObject{{"deadline_id", m.value("entity_id")}}}};
      return json(200, {{"accepted", QJsonArray()}, {"conflicts", QJsonArray{conflict}}});
    });
    service->push_pending();
    EXPECT_FALSE(DeadlineConflictRepository(store()).get(d.deadline_id).has_value());
    EXPECT_NE(DeadlineRepository(store()).get(d.deadline_id)->sync_state, SyncState::CONFLICT);
    // The replaced row must not be turned back into a failed one by the 503, or it would count as
    // pending and be sent again.
    EXPECT_EQ(service->pending_count(), 0);
  }
}

// A long outbox drains in one run, batch after batch, and stops at the first push
// that fails.
TEST_F(CloudSyncPush, ALongOutboxGoesUpInOneRunUntilAPushFails) {
  auto service = enabled_service();
  // The ids belong to no stored deadline; a delete can be queued from an id alone.
  store().write([&](SQLite::Database&) {
    for (int i = 0; i < 250; ++i) service->queue_deadline_delete(QStringLiteral("gone-%1").arg(i));
  });
  service->push_pending();
  ASSERT_EQ(server_.requests_to(kPrefix + "/sync/push").size(), 3u);
  // 250 rows go up as batches of 100, 100 and 50, oldest first.
  EXPECT_EQ(pushed_mutations(0).size(), 100);
  EXPECT_EQ(pushed_mutations(2).size(), 50);
  EXPECT_EQ(pushed_mutations(0)[0].toObject().value("entity_id").toString(), "gone-0");
  EXPECT_EQ(service->pending_count(), 0);

  store().write([&](SQLite::Database&) {
    for (int i = 0; i < 250; ++i) service->queue_deadline_delete(QStringLiteral("again-%1").arg(i));
  });
  int pushes = 0;
  route("POST", "/sync/push", [&](const RecordedRequest& r) {
    // The first batch is accepted and the second refused, which should end the run before a third
    // is sent.
    if (++pushes == 2) return json(503, {});
    QJsonArray accepted;
    for (const QJsonValue& m : r.json().object().value("mutations").toArray())
      accepted.append(m.toObject().value("mutation_id"));
    return json(200, {{"accepted", accepted}});
  });
  EXPECT_FALSE(service->push_pending().value("ok").toBool(true));
  EXPECT_EQ(pushes, 2);
  // 250 less the 100 accepted: the 100 that failed and the 50 never sent are all still waiting.
  EXPECT_EQ(service->pending_count(), 150);
}

// What would stop sync for good is set aside, the run goes on, and the run says so.
TEST_F(CloudSyncPush, AnUnreadableOrRefusedRowIsSetAsideAndTheRestGoesOn) {
  auto service = enabled_service();
  const QStringList ids = queue_three(*service);
  store().write([&](SQLite::Database& db) {
    // Two ways for a stored row to be unreadable: a payload that is not JSON, and a creation time
    // that is not a date.
    sql::exec(db, "UPDATE sync_queue SET payload_json = 'not json' WHERE mutation_id = ?", ids[0]);
    sql::exec(db, "UPDATE sync_queue SET created_at = 'yesterday' WHERE mutation_id = ?", ids[1]);
  });
  const QString big = make_deadline(make_case("B"), "big").deadline_id;
  service->queue_deadline_delete(big);
  // Looks up the id that the queue gave the delete, so the server can refuse exactly that one.
  // Making a deadline queues nothing by itself, so the entity has a single row.
  const QString refused_id = store().read([&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT mutation_id FROM sync_queue WHERE entity_id = ?");
    st.bind(1, big.toStdString());
    st.executeStep();
    return sql::text(st.getColumn(0));
  });
  route("POST", "/sync/push", [&](const RecordedRequest& r) {
    QJsonArray accepted, rejected;
    for (const QJsonValue& m : r.json().object().value("mutations").toArray()) {
      const QString id = m.toObject().value("mutation_id").toString();
      if (id == refused_id)
        rejected.append(QJsonObject{{"mutation_id", id}, {"error", "payload_too_large"}});
      else
        accepted.append(id);
    }
    return json(200, {{"accepted", accepted}, {"conflicts", QJsonArray()}, {"rejected", rejected}});
  });

  const QJsonObject run = service->sync_now();
  const QJsonObject push = run.value("push").toObject();
  // Two rows that could not be read, which never leave the device, plus the one the server
  // refused.
  EXPECT_EQ(push.value("set_aside").toInt(), 3);
  // Only the third deadline and the delete are sent, in that order.
  ASSERT_EQ(pushed_mutations(0).size(), 2);
  EXPECT_EQ(pushed_mutations(0)[0].toObject().value("mutation_id").toString(), ids[2]);
  // The server's own error text is kept on the row.
  EXPECT_EQ(SyncQueueRepository(store()).get_by_mutation_id(refused_id)->last_error,
            QString("payload_too_large"));
  EXPECT_EQ(SyncQueueRepository(store()).get_by_mutation_id(ids[0])->status, QueueStatus::REJECTED);
  EXPECT_EQ(server_.requests_to(kPrefix + "/sync/pull").size(), 1u);
  // Rejected rows do not count as pending, so they cannot hold up later runs.
  EXPECT_EQ(service->pending_count(), 0);

  // Not sent again, and not told again.
  const QJsonObject next = service->sync_now();
  EXPECT_EQ(server_.requests_to(kPrefix + "/sync/push").size(), 1u);
  // The key is left out altogether when nothing was set aside in this run, not sent as 0.
  EXPECT_FALSE(next.value("push").toObject().contains("set_aside"));
}

TEST_F(CloudSyncPush, WithoutASessionNothingIsSent) {
  auto service = enabled_service();
  queue_three(*service);
  // Signed out only after queueing, so there are rows waiting when the push finds no session.
  signed_in_ = false;
  EXPECT_EQ(service->push_pending().value("reason").toString(), "missing_auth");
  EXPECT_EQ(server_.request_count(), 0);
  EXPECT_EQ(service->pending_count(), 3);
}

TEST_F(CloudSyncPush, AFailingPushDoesNotStopTheOtherSteps) {
  auto service = enabled_service();
  queue_three(*service);
  route("POST", "/sync/push", [](const RecordedRequest&) { return json(500, {}); });
  const QJsonObject run = service->sync_now();
  EXPECT_FALSE(run.value("push").toObject().value("ok").toBool(true));
  EXPECT_TRUE(run.value("reconcile").toObject().value("ok").toBool());
  // The pull and the fetch of the deadline list each reach the server once, although the push
  // before them failed.
  EXPECT_EQ(server_.requests_to(kPrefix + "/sync/pull").size(), 1u);
  EXPECT_EQ(server_.requests_to(kPrefix + "/deadlines").size(), 1u);
}

TEST_F(CloudSyncPush, CursorCheckResetsALocalCursorAheadOfTheServer) {
  auto service = enabled_service();
  const SyncCursorRepository cursor(store());
  route("GET", "/sync/status", [](const RecordedRequest&) { return json(200, {{"cursor", 80}}); });
  // The local cursor is kept as text while the server sends a number. 120 is ahead of 80, so it
  // goes back to "0".
  cursor.set("120");
  QJsonObject r = service->reconcile_sync_cursor();
  EXPECT_TRUE(r.value("reset").toBool());
  EXPECT_EQ(r.value("reason").toString(), "local_cursor_ahead");
  EXPECT_EQ(cursor.get(), QString("0"));
  // Text that is not a number cannot be compared with 80, so it is left as it is and no reset is
  // reported.
  cursor.set("abc");
  r = service->reconcile_sync_cursor();
  EXPECT_FALSE(r.value("reset").toBool(true));
  EXPECT_EQ(cursor.get(), QString("abc"));
}

// Two runs on one account (two windows, or a window and the settings dialog) never
// overlap: while one run waits for the server, the other sends nothing.
TEST_F(CloudSyncPush, RunsOnOneAccountDatabaseNeverOverlap) {
  auto first = enabled_service();
  auto second = make_service();
  queue_three(*first);
  std::atomic<int> pushes{0};
  // Each answer accepts only the first mutation it was sent, so three rows need three pushes, of
  // 3, 2 and 1 mutations.
  route("POST", "/sync/push", [&](const RecordedRequest& r) {
    ScriptedResponse answer = json(
        200,
        {{"accepted",
          QJsonArray{r.json().object().value("mutations").toArray()[0].toObject().value("mutation_id")}}});
    // fetch_add returns the count before the increment, so the first push alone is held and later
    // ones are answered at once.
    answer.hold = pushes.fetch_add(1) == 0;
    return answer;
  });
  QThread* a = QThread::create([&] { first->sync_now(); });
  a->start();
  // The first run must already be waiting on the server before the second starts, or the second
  // might get in first.
  ASSERT_TRUE(server_.wait_for_requests(1));
  QThread* b = QThread::create([&] { second->sync_now(); });
  b->start();
  // The second run waits for the lock: however long we give it, it sends nothing.
  EXPECT_FALSE(server_.wait_for_requests(2, 1500));
  server_.release_held();
  // Both threads have to end before they are deleted, as destroying a running QThread aborts the
  // program.
  a->wait(10000);
  b->wait(10000);
  delete a;
  delete b;
  // The first run pushed until its outbox was empty, one row taken each time; the
  // run that waited found nothing left, so no row went up twice.
  const auto sent = server_.requests_to(kPrefix + "/sync/push");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].json().object().value("mutations").toArray().size(), 2);
  EXPECT_EQ(sent[2].json().object().value("mutations").toArray().size(), 1);
}

}  // namespace
}  // namespace sw::testing
