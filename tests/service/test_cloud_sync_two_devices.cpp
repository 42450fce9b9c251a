// Two devices of one account keep their deadlines in step through the stand-in service.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "platform/clock.h"
#include "service_fixture.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/prepare_legal_reply_processor.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/pseudo_cases.h"

namespace service_test {
namespace {

class TwoDevices : public ServiceTest {
 protected:
  // Every row signs an account of its own in from this one address, faster than the
  // service's default allowance refills on a quiet machine.
  void SetUp() override {
    start_service(nullptr, [](tolvan_service::ServiceConfig& config) { config.sign_in_burst = 100; });
  }

  struct Device {
    sw::LocalStore store;
    std::shared_ptr<sw::CloudSyncService> sync;
    std::unique_ptr<sw::WorkspaceService> cases;
  };

  Device device(const QString& name, const QString& device_id, const QString& token) {
    return device(name, device_id, std::make_shared<QString>(token));
  }
  // A device whose saved session the test changes, as a sign-out and sign-in would.
  Device device(const QString& name, const QString& device_id, std::shared_ptr<QString> session) {
    Device d{sw::LocalStore(data_.path() + QStringLiteral("/%1/workspace.db").arg(name)), nullptr, nullptr};
    sw::CloudSyncServiceParts parts;
    parts.store = d.store;
    parts.client = std::make_shared<sw::WorkspaceCloudClient>(service_->origin(),
                                                              QString(tolvan_service::kWorkspacePrefix));
    parts.token_provider = [session] {
      return std::optional<QJsonValue>(QJsonObject{{"sessionToken", *session}});
    };
    parts.device_id_provider = [device_id] { return std::optional<QString>(device_id); };
    parts.reply_jobs = [](const sw::LocalStore& store) -> std::unique_ptr<sw::ReplyJobProcessor> {
      sw::PrepareLegalReplyProcessorParts p;
      p.store = store;
      p.ai_agent = std::make_shared<sw::LegalReplyAiAgent>(QString(), QStringLiteral("http://127.0.0.1:9"));
      return std::make_unique<sw::PrepareLegalReplyProcessor>(std::move(p));
    };
    d.sync = std::make_shared<sw::CloudSyncService>(std::move(parts));
    sw::WorkspaceServiceParts case_parts;
    case_parts.store = d.store;
    case_parts.cloud_sync_service = d.sync;
    d.cases = std::make_unique<sw::WorkspaceService>(std::move(case_parts));
    return d;
  }

  static std::optional<sw::Deadline> find(const Device& d, const QString& title) {
    for (const sw::Deadline& x : d.cases->deadline_repository().list_all())
      if (x.title == title) return x;
    return std::nullopt;
  }

  // What a user sees of a device's deadlines: title, due time and completion.
  static QStringList seen(const Device& d) {
    QStringList out;
    for (const sw::Deadline& x : d.cases->deadline_repository().list_all())
      out << QStringLiteral("%1|%2|%3").arg(x.title, x.due_at.to_iso(), x.is_completed ? "done" : "open");
    out.sort();
    return out;
  }

  // A phone of the account asks for a reply to the motion in "Lease dispute".
  void phone_asks_for_a_reply(const QString& token, const QString& phone_id) {
    ASSERT_EQ(post_json("/api/v1/workspace/devices/register",
                        {{"device_id", phone_id}, {"platform", "iOS"}, {"device_name", "Phone"}},
                        auth(token, phone_id))
                  .status,
              200);
    const QJsonObject job{{"title", "Prepare reply: Reply to the motion — Lease dispute"},
                          {"source", "prepare_legal_reply"},
                          {"workspace_id", sw::PREPARE_LEGAL_REPLY_WORKSPACE_ID},
                          {"case_query", "Lease dispute"},
                          {"request_title", "Reply to the motion"},
                          {"due_at", "2031-03-05T09:00:00+00:00"},
                          {"is_completed", false}};
    const Reply pushed = post_json("/api/v1/workspace/sync/push",
                                   {{"mutations", QJsonArray{QJsonObject{{"mutation_id", "job-m1"},
                                                                         {"entity_type", "deadline"},
                                                                         {"entity_id", "job-1"},
                                                                         {"operation", "upsert"},
                                                                         {"version", 1},
                                                                         {"payload", job}}}}},
                                   auth(token, phone_id));
    ASSERT_EQ(pushed.json().value("accepted").toArray().size(), 1) << pushed.body.constData();
  }

  // Two devices of one account that share one synced deadline.
  struct Pair {
    Device office, laptop;
    QString id;
    QString token;
  };

  // Every title the service ever took for the deadline, from its change log.
  QStringList titles_taken(const Pair& p) {
    const Reply r =
        send("GET", "/api/v1/workspace/sync/pull?limit=1000", {}, auth(p.token, "v1:" + QString(64, 'a')));
    EXPECT_EQ(r.status, 200) << r.body.constData();
    QStringList out;
    for (const QJsonValue& change : r.json().value("changes").toArray())
      if (change.toObject().value("entity_id").toString() == p.id)
        out << change.toObject().value("payload").toObject().value("title").toString();
    return out;
  }
  // Each pair is an account of its own; `made` stays empty when a step fails.
  void shared_deadline(int n, std::unique_ptr<Pair>& made) {
    const QString email = QStringLiteral("dana%1@example.com").arg(n);
    ASSERT_NO_FATAL_FAILURE(register_account(email, "correct horse 1"));
    const QString token = sign_in(email, "correct horse 1");
    ASSERT_FALSE(token.isEmpty()) << "no session for " << email.toStdString();
    const QString office_id = "v1:" + QString(64, 'a'), laptop_id = "v1:" + QString(64, 'b');
    auto p = std::make_unique<Pair>(Pair{device(QStringLiteral("office%1").arg(n), office_id, token),
                                         device(QStringLiteral("laptop%1").arg(n), laptop_id, token),
                                         QString(), token});
    ASSERT_TRUE(p->office.sync->enable());
    ASSERT_TRUE(p->laptop.sync->enable());
    // Names the user knows the machines by.
    ASSERT_EQ(register_device(token, office_id, "Office").status, 200);
    ASSERT_EQ(register_device(token, laptop_id, "Laptop").status, 200);
    const auto lease = p->office.cases->create_workspace("Lease dispute 2024");
    p->id = p->office.cases
                ->add_deadline(lease.workspace.workspace_id(), "Statement of defence",
                               UtcTime::from_parts(2025, 6, 3, 9, 0, 0))
                .deadline_id;
    p->office.sync->sync_now();
    p->laptop.sync->sync_now();
    ASSERT_TRUE(p->laptop.cases->deadline_repository().get(p->id).has_value());
    made = std::move(p);
  }
};

// Each case: what each device does to the shared deadline before either syncs, who
// syncs first, where the conflict shows, and which side its user keeps.
struct CrossingCase {
  const char* name;
  std::function<void(sw::WorkspaceService&, const QString&)> office_does, laptop_does;
  bool laptop_first;
  bool conflict_on_laptop;  // else on the office
  bool other_deleted;
  bool keep_this_device;
  // The deadline at the end on both devices: absent, or its title and completion.
  std::optional<QString> final_title;
  bool final_done;
  // What the user of the conflict's side does while it is open, before choosing.
  std::function<void(sw::WorkspaceService&, const QString&)> loser_does_while_open = nullptr;
  // A title the service must never have taken (a value the user threw away).
  const char* never_taken = nullptr;
};

auto rename(const QString& title) {
  return [title](sw::WorkspaceService& cases, const QString& id) {
    auto d = cases.deadline_repository().get(id);
    ASSERT_TRUE(d.has_value());
    d->title = title;
    cases.deadline_repository().save(*d);
    cases.sync_deadline(*d);
  };
}
auto complete() {
  return [](sw::WorkspaceService& cases, const QString& id) { cases.toggle_deadline(id); };
}
auto remove_it() {
  return [](sw::WorkspaceService& cases, const QString& id) { ASSERT_TRUE(cases.delete_deadline(id)); };
}
// Forgets the deadline's whole case.
auto forget_its_case() {
  return [](sw::WorkspaceService& cases, const QString& id) {
    const auto d = cases.deadline_repository().get(id);
    ASSERT_TRUE(d.has_value());
    ASSERT_TRUE(cases.forget_case(d->workspace_id));
  };
}
// A push that took the waiting changes and was killed before its answer came: the
// rows stay in flight, as the process left them.
auto push_killed() {
  return [](sw::WorkspaceService& cases, const QString&) {
    const sw::SyncQueueRepository queue(cases.deadline_repository().store());
    QStringList rows;
    for (const sw::SyncQueueEntry& row : queue.list_pending()) rows << row.queue_id;
    ASSERT_FALSE(rows.isEmpty());
    queue.mark_in_flight(rows);
  };
}
// The lease of rows a killed push left in flight runs out: they go again.
void lease_passes(const sw::LocalStore& store) {
  store.write([](SQLite::Database& db) {
    SQLite::Statement st(db, "UPDATE sync_queue SET last_attempt_at = ? WHERE status = 'in_flight'");
    st.bind(
        1,
        sw::format_datetime(UtcTime::from_micros(sw::utc_now().micros() - 6LL * 60 * 1000000)).toStdString());
    st.exec();
  });
}
// The lease of a killed push's rows has run out by the next sync.
auto lease_ran_out() {
  return
      [](sw::WorkspaceService& cases, const QString&) { lease_passes(cases.deadline_repository().store()); };
}
// Two changes one after the other, each queued at its own version.
auto both(std::function<void(sw::WorkspaceService&, const QString&)> first,
          std::function<void(sw::WorkspaceService&, const QString&)> second) {
  return [first, second](sw::WorkspaceService& cases, const QString& id) {
    first(cases, id);
    second(cases, id);
  };
}

TEST_F(TwoDevices, ChangesThatCrossEndEqualOnBothDevicesAndNoneIsLostSilently) {
  const CrossingCase cases[] = {
      {"edit/edit, the later keeps its own", rename("Defence (office)"), rename("Defence (laptop)"), false,
       true, false, true, QString("Defence (laptop)"), false},
      {"edit/edit, the later takes the other", rename("Defence (office)"), rename("Defence (laptop)"), false,
       true, false, false, QString("Defence (office)"), false},
      {"complete/edit, the completion is kept", complete(), rename("Defence (laptop)"), false, true, false,
       false, QString("Statement of defence"), true},
      {"delete/edit, the edit is kept", remove_it(), rename("Defence (laptop)"), false, true, true, true,
       QString("Defence (laptop)"), false},
      {"delete/edit, the delete is kept", remove_it(), rename("Defence (laptop)"), false, true, true, false,
       std::nullopt, false},
      {"edit first, the crossing delete is kept", remove_it(), rename("Defence (laptop)"), true, false, false,
       true, std::nullopt, false},
      {"edit first, the crossing delete gives way", remove_it(), rename("Defence (laptop)"), true, false,
       false, false, QString("Defence (laptop)"), false},
      {"case forgotten/edit, the edit is kept", forget_its_case(), rename("Defence (laptop)"), false, true,
       true, true, QString("Defence (laptop)"), false},
      {"case forgotten/edit, the delete is kept", forget_its_case(), rename("Defence (laptop)"), false, true,
       true, false, std::nullopt, false},
      {"edit first, the crossing case delete gives way", forget_its_case(), rename("Defence (laptop)"), true,
       false, false, false, QString("Defence (laptop)"), false},
      {"two edits offline against a delete, the delete is kept", remove_it(),
       both(rename("Defence (laptop)"), rename("Defence (laptop, again)")), false, true, true, false,
       std::nullopt, false},
      {"two edits offline against a delete, the edits are kept", remove_it(),
       both(rename("Defence (laptop)"), rename("Defence (laptop, again)")), false, true, true, true,
       QString("Defence (laptop, again)"), false},
      // The side kept must go above both versions, or the conflict never settles.
      {"two edits against one, the single edit is kept",
       both(rename("Defence (office)"), rename("Defence (office, again)")), rename("Defence (laptop)"), false,
       true, false, true, QString("Defence (laptop)"), false},
      // The later change must wait for the answer to the first, or it passes the delete.
      {"B's first change left in flight by a killed push, B changes it again, A deleted it", remove_it(),
       both(both(rename("Defence (laptop)"), push_killed()), rename("Defence (laptop, again)")), false, true,
       true, false, std::nullopt, false, nullptr, "Defence (laptop, again)"},
      {"a change left in flight, changed again, against a delete, the edit is kept", remove_it(),
       both(both(rename("Defence (laptop)"), push_killed()), rename("Defence (laptop, again)")), false, true,
       true, true, QString("Defence (laptop, again)"), false},
      // Only the choice goes out, not the edit it threw away.
      {"edit/edit, an edit while the conflict is open, the other is kept", rename("Defence (office)"),
       rename("Defence (laptop)"), false, true, false, false, QString("Defence (office)"), false,
       rename("Defence (laptop, thrown away)"), "Defence (laptop, thrown away)"},
      {"edit first, the crossing delete gives way after an edit of what came back", remove_it(),
       rename("Defence (laptop)"), true, false, false, false, QString("Defence (laptop)"), false,
       rename("Defence (office, thrown away)"), "Defence (office, thrown away)"},
      // A delete names the version it read from the service, not the one its own
      // unsent edit raised: it must not pass the other device's change.
      {"B changes it then deletes it offline, A changes it, the delete is kept", rename("Defence (office)"),
       both(rename("Defence (laptop)"), remove_it()), false, true, false, true, std::nullopt, false},
      {"B changes it then deletes it offline, A changes it, A's change is kept", rename("Defence (office)"),
       both(rename("Defence (laptop)"), remove_it()), false, true, false, false, QString("Defence (office)"),
       false},
      {"B marks it done then deletes it", rename("Defence (office)"), both(complete(), remove_it()), false,
       true, false, false, QString("Defence (office)"), false},
      {"B changes it then forgets the case", rename("Defence (office)"),
       both(rename("Defence (laptop)"), forget_its_case()), false, true, false, true, std::nullopt, false},
      {"B's change in flight never arrived, B deletes it, A changes it", rename("Defence (office)"),
       both(both(rename("Defence (laptop)"), push_killed()), both(remove_it(), lease_ran_out())), false, true,
       false, false, QString("Defence (office)"), false},
  };
  int n = 0;
  for (const CrossingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Pair> made;
    ASSERT_NO_FATAL_FAILURE(shared_deadline(++n, made));
    Pair& p = *made;
    c.office_does(*p.office.cases, p.id);
    c.laptop_does(*p.laptop.cases, p.id);
    Device& first = c.laptop_first ? p.laptop : p.office;
    Device& second = c.laptop_first ? p.office : p.laptop;
    first.sync->sync_now();
    second.sync->sync_now();
    first.sync->sync_now();

    Device& loser = c.conflict_on_laptop ? p.laptop : p.office;
    Device& winner = c.conflict_on_laptop ? p.office : p.laptop;
    // Nothing was taken silently: the device whose change crossed shows a conflict,
    // with the other side and the other device's name, and keeps the deadline in view.
    const auto conflict = loser.cases->deadline_conflict(p.id);
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->other_deleted, c.other_deleted);
    EXPECT_EQ(conflict->other_device_name.value_or(QString()), c.conflict_on_laptop ? "Office" : "Laptop");
    const auto shown = loser.cases->deadline_repository().get(p.id);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->sync_state, sw::SyncState::CONFLICT);
    EXPECT_FALSE(winner.cases->deadline_conflict(p.id).has_value());

    if (c.loser_does_while_open) {
      c.loser_does_while_open(*loser.cases, p.id);
      // Still shown in conflict: its choice is still offered.
      EXPECT_EQ(loser.cases->deadline_repository().get(p.id)->sync_state, sw::SyncState::CONFLICT);
    }
    ASSERT_TRUE(loser.cases->resolve_deadline_conflict(p.id, c.keep_this_device));
    for (int round = 0; round < 2; ++round) {
      loser.sync->sync_now();
      winner.sync->sync_now();
    }
    // Whatever a killed push left in flight goes again at last, and changes nothing.
    lease_passes(loser.store);
    for (int round = 0; round < 2; ++round) {
      loser.sync->sync_now();
      winner.sync->sync_now();
    }
    EXPECT_FALSE(loser.cases->deadline_conflict(p.id).has_value());
    EXPECT_FALSE(winner.cases->deadline_conflict(p.id).has_value());
    EXPECT_EQ(seen(p.office), seen(p.laptop));
    const auto end = p.office.cases->deadline_repository().get(p.id);
    EXPECT_EQ(end.has_value(), c.final_title.has_value());
    if (end && c.final_title) {
      EXPECT_EQ(end->title, *c.final_title);
      EXPECT_EQ(end->is_completed, c.final_done);
    }
    EXPECT_EQ(p.office.sync->pending_count(), 0);
    EXPECT_EQ(p.laptop.sync->pending_count(), 0);
    if (c.never_taken)
      EXPECT_FALSE(titles_taken(p).contains(c.never_taken)) << titles_taken(p).join(", ").toStdString();
  }
}

TEST_F(TwoDevices, ADeadlineAndItsDeleteTravelFromOneToTheOther) {
  register_account("dana@example.com", "correct horse 1");
  const QString token = sign_in("dana@example.com", "correct horse 1");
  ASSERT_FALSE(token.isEmpty());
  Device office = device("office", "v1:" + QString(64, 'a'), token);
  Device laptop = device("laptop", "v1:" + QString(64, 'b'), token);
  ASSERT_TRUE(office.sync->enable());
  ASSERT_TRUE(laptop.sync->enable());

  const auto lease = office.cases->create_workspace("Lease dispute 2024");
  const sw::Deadline made = office.cases->add_deadline(lease.workspace.workspace_id(), "Statement of defence",
                                                       UtcTime::from_parts(2025, 6, 3, 9, 0, 0));
  const QJsonObject sent = office.sync->sync_now();
  EXPECT_TRUE(sent.value("push").toObject().contains("accepted")) << QJsonDocument(sent).toJson().constData();
  EXPECT_EQ(office.sync->pending_count(), 0);

  const QJsonObject received = laptop.sync->sync_now();
  EXPECT_GE(received.value("pull").toObject().value("applied").toInt(), 1);
  const auto arrived = find(laptop, "Statement of defence");
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->due_at, UtcTime::from_parts(2025, 6, 3, 9, 0, 0));
  EXPECT_EQ(arrived->sync_state, sw::SyncState::SYNCED);
  const auto home = laptop.cases->workspace_repository().get(arrived->workspace_id);
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->metadata.name, "Lease dispute 2024");
  // The catalogue entry that travelled with the case is no deadline.
  EXPECT_EQ(laptop.cases->deadline_repository().list_all().size(), 1);

  ASSERT_TRUE(office.cases->delete_deadline(made.deadline_id));
  office.sync->sync_now();
  laptop.sync->sync_now();
  EXPECT_FALSE(find(laptop, "Statement of defence").has_value());
  // Nothing the laptop applied went back to the server.
  EXPECT_EQ(laptop.sync->pending_count(), 0);
}

// A deadline the user left without a title arrives without one, in whatever language
// the other device runs.
TEST_F(TwoDevices, ADeadlineWithoutATitleArrivesWithoutOne) {
  register_account("dana@example.com", "correct horse 1");
  const QString token = sign_in("dana@example.com", "correct horse 1");
  Device office = device("office", "v1:" + QString(64, 'a'), token);
  Device laptop = device("laptop", "v1:" + QString(64, 'b'), token);
  ASSERT_TRUE(office.sync->enable());
  ASSERT_TRUE(laptop.sync->enable());
  const auto lease = office.cases->create_workspace("Lease dispute 2024");
  office.cases->add_deadline(lease.workspace.workspace_id(), QString(),
                             UtcTime::from_parts(2025, 6, 3, 9, 0, 0));
  office.sync->sync_now();
  laptop.sync->sync_now();  // the pull, then the import of the open deadlines
  EXPECT_EQ(seen(laptop), seen(office));
  EXPECT_EQ(seen(laptop), QStringList{"|2025-06-03T09:00:00+00:00|open"});
}

// An open conflict is told once: later runs that see the same other side again
// (every import lists it) count nothing as applied and find no new conflict.
TEST_F(TwoDevices, AnOpenConflictIsCountedOnce) {
  std::unique_ptr<Pair> made;
  ASSERT_NO_FATAL_FAILURE(shared_deadline(1, made));
  Pair& p = *made;
  rename("Defence (office)")(*p.office.cases, p.id);
  rename("Defence (laptop)")(*p.laptop.cases, p.id);
  p.office.sync->sync_now();
  p.laptop.sync->sync_now();
  ASSERT_TRUE(p.laptop.cases->deadline_conflict(p.id).has_value());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const QJsonObject again = p.laptop.sync->sync_now();
    for (const char* step : {"pull", "import"}) {
      EXPECT_EQ(again.value(step).toObject().value("applied").toInt(), 0) << step;
      EXPECT_FALSE(again.value(step).toObject().contains("conflicts")) << step;
    }
  }
  EXPECT_TRUE(p.laptop.cases->deadline_conflict(p.id).has_value());
}

// A device whose clock steps back between two of its own edits sends them in the
// order they were made: no conflict with itself, and the later edit is the one kept.
TEST_F(TwoDevices, TwoEditsAcrossAClockSteppingBackAreNoConflict) {
  std::unique_ptr<Pair> made;
  ASSERT_NO_FATAL_FAILURE(shared_deadline(1, made));
  Pair& p = *made;
  platform::FakeClock clock(UtcTime::from_qdatetime(QDateTime::currentDateTimeUtc()));
  platform::ScopedSeam<platform::Clock> seam(clock);
  rename("Defence, first draft")(*p.office.cases, p.id);
  clock.set_now(UtcTime::from_micros(clock.now_utc().micros() - 600LL * 1000000));
  rename("Defence, final")(*p.office.cases, p.id);
  p.office.sync->sync_now();
  p.laptop.sync->sync_now();
  p.office.sync->sync_now();
  EXPECT_FALSE(p.office.cases->deadline_conflict(p.id).has_value());
  EXPECT_FALSE(p.laptop.cases->deadline_conflict(p.id).has_value());
  EXPECT_TRUE(find(p.office, "Defence, final").has_value());
  EXPECT_EQ(seen(p.office), seen(p.laptop));
  EXPECT_EQ(p.office.sync->pending_count(), 0);
}

// A delete waiting behind a push that failed is not undone by the pull or the
// import; a deadline kept on another device and deleted again is deleted everywhere.
TEST_F(TwoDevices, ADeleteIsNeverUndoneAndIsFinalOnceTaken) {
  std::unique_ptr<Pair> first, second;
  ASSERT_NO_FATAL_FAILURE(shared_deadline(1, first));
  Pair& p = *first;
  remove_it()(*p.laptop.cases, p.id);
  // The push of the delete failed (a 503): the incoming steps run without it.
  p.laptop.sync->pull_changes();
  p.laptop.sync->import_open_deadlines_from_cloud();
  EXPECT_FALSE(p.laptop.cases->deadline_repository().get(p.id).has_value());
  p.laptop.sync->sync_now();
  p.office.sync->sync_now();
  EXPECT_FALSE(p.office.cases->deadline_repository().get(p.id).has_value());

  // Brought back on purpose elsewhere, then deleted again: gone for good.
  ASSERT_NO_FATAL_FAILURE(shared_deadline(2, second));
  Pair& q = *second;
  remove_it()(*q.office.cases, q.id);
  rename("Kept")(*q.laptop.cases, q.id);
  q.office.sync->sync_now();
  q.laptop.sync->sync_now();
  ASSERT_TRUE(q.laptop.cases->resolve_deadline_conflict(q.id, true));
  q.laptop.sync->sync_now();
  q.office.sync->sync_now();
  ASSERT_TRUE(find(q.office, "Kept").has_value());
  remove_it()(*q.office.cases, q.id);
  q.office.sync->sync_now();
  q.laptop.sync->sync_now();
  q.office.sync->sync_now();
  EXPECT_FALSE(q.office.cases->deadline_repository().get(q.id).has_value());
  EXPECT_FALSE(q.laptop.cases->deadline_repository().get(q.id).has_value());
  EXPECT_EQ(q.office.sync->pending_count(), 0);
}

// One computer, two accounts: the user signs out and another account signs in while
// a run of the first is under way. Nothing of the second account reaches the first
// one's database, nor, at the first account's next sign-in, its cloud.
TEST_F(TwoDevices, ARunKeepsToTheAccountItStartedWith) {
  register_account("dana@example.com", "correct horse 1");
  register_account("noa@example.com", "correct horse 2");
  const QString dana = sign_in("dana@example.com", "correct horse 1");
  const QString noa = sign_in("noa@example.com", "correct horse 2");
  ASSERT_FALSE(dana.isEmpty());
  ASSERT_FALSE(noa.isEmpty());
  const QString shared_id = "v1:" + QString(64, 'c');

  // Noa's deadline, on her own laptop and on the service.
  Device noa_laptop = device("noa-laptop", "v1:" + QString(64, 'd'), noa);
  ASSERT_TRUE(noa_laptop.sync->enable());
  const auto estate = noa_laptop.cases->create_workspace("Estate of Levi");
  noa_laptop.cases->add_deadline(estate.workspace.workspace_id(), "Probate hearing",
                                 UtcTime::from_parts(2025, 7, 1, 9, 0, 0));
  noa_laptop.sync->sync_now();
  // Noa has used the shared computer before: her account knows it too.
  ASSERT_EQ(register_device(noa, shared_id, "Shared").status, 200);

  // Dana's database on the shared computer, with a change of hers to push.
  auto session = std::make_shared<QString>(dana);
  Device shared = device("shared-dana", shared_id, session);
  ASSERT_TRUE(shared.sync->enable());
  const auto lease = shared.cases->create_workspace("Lease dispute 2024");
  shared.cases->add_deadline(lease.workspace.workspace_id(), "Statement of defence",
                             UtcTime::from_parts(2025, 6, 3, 9, 0, 0));
  // Dana signs out and Noa signs in once Dana's push is done, before the run's next step.
  bool switched = false;
  shared.sync->events().subscribe("SyncFinished", [&](const sw::CloudEvent& event) {
    if (switched || event.payload.value("direction").toString() != "push") return;
    switched = true;
    *session = noa;
  });
  const QJsonObject run = shared.sync->sync_now();
  ASSERT_TRUE(switched);
  EXPECT_GE(run.value("push").toObject().value("accepted_count").toInt(), 1)
      << QJsonDocument(run).toJson().constData();
  for (const char* step : {"reconcile", "pull", "import"})
    EXPECT_EQ(run.value(step).toObject().value("reason").toString(), "session_changed") << step;

  auto holds_noas = [](const Device& d) {
    for (const sw::Deadline& x : d.cases->deadline_repository().list_all())
      if (x.title == "Probate hearing") return true;
    for (const sw::Workspace& w : d.cases->workspace_repository().list_all())
      if (w.metadata.name == "Estate of Levi") return true;
    return false;
  };
  EXPECT_FALSE(holds_noas(shared));

  // Dana signs in again on the shared computer, then opens her account on a new laptop.
  *session = dana;
  shared.sync->sync_now(true);
  EXPECT_FALSE(holds_noas(shared));
  Device dana_laptop = device("dana-laptop", "v1:" + QString(64, 'e'), dana);
  ASSERT_TRUE(dana_laptop.sync->enable());
  dana_laptop.sync->sync_now();
  EXPECT_TRUE(find(dana_laptop, "Statement of defence").has_value());
  EXPECT_FALSE(holds_noas(dana_laptop));
  // Nor does anything of Noa's stand in Dana's account on the service.
  const Reply log =
      send("GET", "/api/v1/workspace/sync/pull?limit=500", {}, auth(dana, "v1:" + QString(64, 'e')));
  ASSERT_EQ(log.status, 200);
  EXPECT_FALSE(log.body.contains("Estate of Levi")) << log.body.constData();
  EXPECT_FALSE(log.body.contains("Probate hearing")) << log.body.constData();
}

// A reply job asked for on the phone is drafted by exactly one desktop: the first
// that claims it; a desktop without the case leaves it to the others and says so in
// its own ready list; it ends undrafted only when no desktop can draft it.
TEST_F(TwoDevices, AReplyJobIsDraftedOnceByTheFirstDesktopThatCan) {
  struct JobCase {
    const char* name;
    bool office_has_case, laptop_has_case;
    int office_drafts, laptop_drafts;
    int office_failures, laptop_failures;  // entries of each desktop's own ready list
    int office_runs_first = 0;             // runs of the office before the laptop's first
  } cases[] = {
      {"both have the case", true, true, 1, 0, 0, 0},
      {"the first to sync has no such case", false, true, 0, 1, 1, 0},
      {"the second has no such case, drafted before it looked", true, false, 1, 0, 0, 0},
      {"neither has it", false, false, 0, 0, 1, 1},
      // Whatever the one without the case pushes first must not end the job for the other.
      {"the one without the case syncs twice first", false, true, 0, 1, 1, 0, 2},
  };
  int n = 0;
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString email = QStringLiteral("job%1@example.com").arg(++n);
    register_account(email, "correct horse 1");
    const QString token = sign_in(email, "correct horse 1");
    const QString office_id = "v1:" + QString(64, 'a'), laptop_id = "v1:" + QString(64, 'b'),
                  phone_id = "phone-" + QString::number(n);
    Device office = device(QStringLiteral("job-office%1").arg(n), office_id, token);
    Device laptop = device(QStringLiteral("job-laptop%1").arg(n), laptop_id, token);
    ASSERT_TRUE(office.sync->enable());
    ASSERT_TRUE(laptop.sync->enable());
    auto case_folder = [&](Device& d, const QString& where) {
      const QString folder = data_.path() + QStringLiteral("/%1%2/Lease dispute").arg(where).arg(n);
      QDir().mkpath(folder);
      QFile notes(folder + "/notes.txt");
      EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
      notes.write("claim");
      notes.close();
      // Made without the outbox: on one machine another device's catalogue entry would
      // find this very folder and its marker, and bind it there too.
      sw::WorkspaceServiceParts local;
      local.store = d.store;
      sw::WorkspaceService(std::move(local)).open_folder(folder);
      return folder;
    };
    const QString office_folder = c.office_has_case ? case_folder(office, "office-files") : QString();
    const QString laptop_folder = c.laptop_has_case ? case_folder(laptop, "laptop-files") : QString();
    office.sync->sync_now();
    laptop.sync->sync_now();

    // The phone asks for the reply.
    ASSERT_NO_FATAL_FAILURE(phone_asks_for_a_reply(token, phone_id));

    for (int run = 0; run < c.office_runs_first; ++run) office.sync->sync_now();
    for (int round = 0; round < 3; ++round) {
      office.sync->sync_now();
      laptop.sync->sync_now();
    }
    auto drafts = [](const QString& folder) {
      return folder.isEmpty() ? 0 : int(QDir(folder).entryList({"*.docx"}, QDir::Files).size());
    };
    EXPECT_EQ(drafts(office_folder), c.office_drafts);
    EXPECT_EQ(drafts(laptop_folder), c.laptop_drafts);
    // The job ends on both desktops, drafted or failed everywhere.
    for (Device* d : {&office, &laptop}) {
      const auto done = d->cases->deadline_repository().get("job-1");
      ASSERT_TRUE(done.has_value());
      EXPECT_TRUE(done->is_completed);
      EXPECT_EQ(d->sync->pending_count(), 0);
    }
    // A desktop without the case says so in its own list, once.
    for (auto [d, failures] :
         {std::pair{&office, c.office_failures}, std::pair{&laptop, c.laptop_failures}}) {
      int failed = 0;
      for (const auto& item : sw::LegalReplyReadyStore::for_database(d->store.database_path()).read_all())
        if (!item.is_ready()) {
          ++failed;
          EXPECT_EQ(item.error, "Case not found for: Lease dispute");
        }
      EXPECT_EQ(failed, failures);
    }
  }
}

// A desktop drafted a reply job into a folder both desktops see, and the service never
// had its report; once the claim lapses the other desktop takes it over, finds that
// draft and makes none of its own.
TEST_F(TwoDevices, ADraftWhoseReportWasLostIsNotMadeAgainWhenTheClaimLapses) {
  int64_t now = UtcTime::system_now().micros();
  service_.reset();
  start_service([&now] { return UtcTime::from_micros(now); },
                [](tolvan_service::ServiceConfig& config) { config.sign_in_burst = 100; });
  register_account("lost@example.com", "correct horse 1");
  const QString token = sign_in("lost@example.com", "correct horse 1");
  const QString office_id = "v1:" + QString(64, 'a'), laptop_id = "v1:" + QString(64, 'b');
  Device office = device("lost-office", office_id, token);
  Device laptop = device("lost-laptop", laptop_id, token);
  ASSERT_TRUE(office.sync->enable());
  ASSERT_TRUE(laptop.sync->enable());
  const QString folder = data_.path() + "/shared/Lease dispute";
  QDir().mkpath(folder);
  QFile notes(folder + "/notes.txt");
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("claim");
  notes.close();
  for (Device* d : {&office, &laptop}) {
    sw::WorkspaceServiceParts local;
    local.store = d->store;
    sw::WorkspaceService(std::move(local)).open_folder(folder);
  }
  office.sync->sync_now();
  laptop.sync->sync_now();
  ASSERT_NO_FATAL_FAILURE(phone_asks_for_a_reply(token, "phone-1"));

  office.sync->sync_now();
  const QStringList drafted = QDir(folder).entryList({"*.docx"}, QDir::Files);
  ASSERT_EQ(drafted.size(), 1);
  // The service lost the office's report, and the office went away with its completion unsent.
  {
    SQLite::Database db((data_.path() + "/service/service.db").toStdString(), SQLite::OPEN_READWRITE);
    db.exec("UPDATE reply_job_claims SET drafted = 0");
  }
  now += 16LL * 60 * 1000000;
  laptop.sync->sync_now();
  laptop.sync->sync_now();

  EXPECT_EQ(QDir(folder).entryList({"*.docx"}, QDir::Files), drafted);
  const auto done = laptop.cases->deadline_repository().get("job-1");
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->is_completed);
  EXPECT_TRUE(sw::LegalReplyReadyStore::for_database(laptop.store.database_path()).read_all().isEmpty());
}

}  // namespace
}  // namespace service_test
