// The workspace cloud interface of the local service: devices, push, pull,
// status and the open-deadline list, each account kept apart.
#include "service_fixture.h"

using service_test::Reply;
using service_test::ServiceTest;

namespace {

QJsonObject deadline_payload(const QString& id, const QString& title, const QString& due, int version,
                             bool completed = false) {
  // The fields a test doesn't pass are fixed, so device_id and device_name name the laptop's
  // registration even when the desktop pushes. An empty due stands for a deadline without a date.
  return {{"entity_id", id},
          {"deadline_id", id},
          {"workspace_id", "case-1"},
          {"title", title},
          {"due_at", due},
          {"is_completed", completed},
          {"timezone", "Asia/Jerusalem"},
          {"version", version},
          {"updated_at", "2026-03-01T09:00:00+00:00"},
          {"deleted_at", QJsonValue()},
          {"device_id", "dev-1"},
          {"device_name", "Office Mac"},
          {"device_platform", "Darwin"},
          {"case_name", "Lease dispute 2024"},
          {"case_folder_path", QJsonValue()},
          {"case_folder_key", QJsonValue()}};
}

// A mutation object as the program builds it from a queued row.
QJsonObject mutation(const QString& mutation_id, const QString& entity_id, const QString& operation,
                     const QJsonObject& payload) {
  // Version and the two times are lifted out of the payload to sit beside it. A delete payload
  // holding just its ids therefore goes out as version 1 with null times. The check is for a
  // missing key, so an explicit null passes through as null. A base_version is not lifted; it
  // travels in the payload alone. The entity type is fixed, and tests that need another overwrite
  // it on the result.
  return {
      {"mutation_id", mutation_id},
      {"entity_type", "deadline"},
      {"entity_id", entity_id},
      {"operation", operation},
      {"version", payload.value("version").isUndefined() ? QJsonValue(1) : payload.value("version")},
      {"updated_at", payload.value("updated_at").isUndefined() ? QJsonValue() : payload.value("updated_at")},
      {"payload", payload},
      {"deleted_at", payload.value("deleted_at").isUndefined() ? QJsonValue() : payload.value("deleted_at")}};
}

QStringList texts(const QJsonValue& array) {
  // A missing key gives an undefined value and so an empty list, and an element that is not a
  // string becomes an empty text. Comparing the whole list checks the order and the number of ids
  // as well.
  QStringList out;
  for (const QJsonValue& v : array.toArray()) out << v.toString();
  return out;
}

class WorkspaceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    register_account("ruth@example.com", "ruth password");
    register_account("sam@example.com", "sam password");
    // Two sign-ins of one account give two tokens that have to work side by side: laptop_ goes
    // with dev-1 and desktop_ with dev-2. The second account, other_ with dev-9, is there to show
    // what must not cross over.
    laptop_ = sign_in("ruth@example.com", "ruth password");
    desktop_ = sign_in("ruth@example.com", "ruth password");
    other_ = sign_in("sam@example.com", "sam password");
    // Sync calls from an unregistered device id are answered 403, so the devices come before the
    // tests' first push. The name given to dev-1 is the one a conflict later reports as the
    // writer. A fatal failure here makes GoogleTest skip the test body.
    ASSERT_EQ(register_device(laptop_, "dev-1", "Office Mac").status, 200);
    ASSERT_EQ(register_device(desktop_, "dev-2", "Home PC").status, 200);
    ASSERT_EQ(register_device(other_, "dev-9").status, 200);
  }

  Reply push(const QString& token, const QString& device, const QJsonArray& mutations,
             const QByteArray& idempotency_key = {}) {
    // The key header is left out altogether when no key is given, so such a push is judged by its
    // mutation ids and versions and not by an earlier answer kept under a key.
    auto headers = auth(token, device);
    if (!idempotency_key.isEmpty()) headers.append(qMakePair(QByteArray("Idempotency-Key"), idempotency_key));
    return post_json("/api/v1/workspace/sync/push",
                     {{"mutations", mutations}, {"device_cursor", QJsonValue()}}, headers);
  }
  Reply pull(const QString& token, const QString& device, const QString& query = "limit=500") {
    // The default query has no since_cursor, which reads the account's changes from the first one.
    return send("GET", "/api/v1/workspace/sync/pull?" + query, {}, auth(token, device));
  }
  QString status_cursor(const QString& token, const QString& device) {
    const Reply r = send("GET", "/api/v1/workspace/sync/status", {}, auth(token, device));
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which doesn't compile in a
    // function that returns a QString.
    EXPECT_EQ(r.status, 200);
    return r.json().value("cursor").toString();
  }

  QString laptop_, desktop_, other_;
};

}  // namespace

TEST_F(WorkspaceTest, PushFromOneDevicePullsOnAnother) {
  const QJsonObject payload = deadline_payload("d1", "Statement of defence", "2026-04-01T09:00:00+00:00", 1);
  // The idempotency key is the id of the batch's first mutation, a form the other keyed pushes
  // here share.
  const Reply pushed =
      push(laptop_, "dev-1", {mutation("deadline:d1:1", "d1", "upsert", payload)}, "deadline:d1:1");
  ASSERT_EQ(pushed.status, 200) << pushed.body.constData();
  EXPECT_EQ(texts(pushed.json().value("accepted")), QStringList{"deadline:d1:1"});
  EXPECT_TRUE(pushed.json().value("conflicts").toArray().isEmpty());

  // The puller is another device of the same account, so what it sees has gone through the
  // service's store and not through anything the laptop kept.
  const Reply pulled = pull(desktop_, "dev-2");
  ASSERT_EQ(pulled.status, 200);
  const QJsonArray changes = pulled.json().value("changes").toArray();
  ASSERT_EQ(changes.size(), 1);
  const QJsonObject change = changes[0].toObject();
  EXPECT_EQ(change.value("entity_type").toString(), "deadline");
  EXPECT_EQ(change.value("entity_id").toString(), "d1");
  EXPECT_EQ(change.value("operation").toString(), "upsert");
  EXPECT_EQ(change.value("version").toInt(), 1);
  EXPECT_EQ(change.value("device_id").toString(), "dev-1");
  EXPECT_EQ(change.value("device_name").toString(), "Office Mac");
  // The payload's own device_platform says Darwin. The platform of the change differs, which shows
  // it isn't copied from the payload.
  EXPECT_EQ(change.value("platform").toString(), "Linux");
  // The whole object is compared, so fields sent as null have to come back as null; a dropped key
  // would make the two unequal.
  EXPECT_EQ(change.value("payload").toObject(), payload);
  // The cursor is a decimal number sent as text. One change taken into an empty account puts it at
  // 1.
  EXPECT_EQ(pulled.json().value("cursor").toString(), "1");

  // From the cursor on there is nothing new; a delete then travels the same way.
  EXPECT_TRUE(
      pull(desktop_, "dev-2", "since_cursor=1&limit=500").json().value("changes").toArray().isEmpty());
  // This payload has neither version nor base_version, so the mutation says version 1, the same as
  // the version held. The delete is taken all the same.
  ASSERT_EQ(
      push(desktop_, "dev-2",
           {mutation("deadline-delete:d1", "d1", "delete", {{"entity_id", "d1"}, {"deadline_id", "d1"}})})
          .status,
      200);
  // The laptop asks from 1 and gets just the second change, the delete, marked with the device
  // that pushed it.
  const QJsonArray later = pull(laptop_, "dev-1", "since_cursor=1").json().value("changes").toArray();
  ASSERT_EQ(later.size(), 1);
  EXPECT_EQ(later[0].toObject().value("operation").toString(), "delete");
  EXPECT_EQ(later[0].toObject().value("device_id").toString(), "dev-2");

  // A page of changes ends at its last row and says more are waiting.
  const Reply page = pull(laptop_, "dev-1", "limit=1");
  // Two changes are stored by now. With limit 1 the answer holds the first, so the cursor stops at
  // 1 and not at 2; jumping to the end would lose the delete for a client that continues from
  // here.
  EXPECT_EQ(page.json().value("cursor").toString(), "1");
  EXPECT_TRUE(page.json().value("has_more").toBool());
  EXPECT_EQ(pull(laptop_, "dev-1", "since_cursor=abc").status, 400);
}

TEST_F(WorkspaceTest, AnotherAccountSeesNothing) {
  // One change for Ruth gives the checks below something that could leak: a change, a cursor
  // position and an open deadline.
  ASSERT_EQ(push(laptop_, "dev-1",
                 {mutation("deadline:d1:1", "d1", "upsert",
                           deadline_payload("d1", "Hearing", "2026-04-01T09:00:00+00:00", 1))})
                .status,
            200);
  EXPECT_TRUE(pull(other_, "dev-9").json().value("changes").toArray().isEmpty());
  // Cursors count per account. Ruth's stands at 1 after her push while Sam's is still at its
  // starting value.
  EXPECT_EQ(status_cursor(other_, "dev-9"), "0");
  EXPECT_TRUE(send("GET", "/api/v1/workspace/deadlines?scope=bell&limit=200", {}, auth(other_, "dev-9"))
                  .json()
                  .value("items")
                  .toArray()
                  .isEmpty());
  // Ruth's device is not Sam's, even with Sam's own valid token.
  EXPECT_EQ(pull(other_, "dev-1").status, 403);
  // The same mutation id in another account is that account's own change.
  const Reply theirs = push(other_, "dev-9",
                            {mutation("deadline:d1:1", "d1", "upsert",
                                      deadline_payload("d1", "Sam's own", "2026-05-01T09:00:00+00:00", 1))});
  // Both the mutation id and the entity id match Ruth's. Acceptance alone could also mean it was
  // taken for a repeat of hers, so her list is read again below.
  EXPECT_EQ(texts(theirs.json().value("accepted")), QStringList{"deadline:d1:1"});
  const QJsonArray ruth = pull(desktop_, "dev-2").json().value("changes").toArray();
  // Still one change with her own title: Sam's d1 neither replaced hers nor was added to her
  // changes.
  ASSERT_EQ(ruth.size(), 1);
  EXPECT_EQ(ruth[0].toObject().value("payload").toObject().value("title").toString(), "Hearing");
}

TEST_F(WorkspaceTest, RePushIsIdempotentAndTheCursorOnlyGrows) {
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "0");
  const QJsonArray batch = {mutation("deadline:d1:1", "d1", "upsert",
                                     deadline_payload("d1", "One", "2026-04-01T09:00:00+00:00", 1)),
                            mutation("deadline:d2:1", "d2", "upsert",
                                     deadline_payload("d2", "Two", "2026-04-02T09:00:00+00:00", 1))};
  // The answer lists the ids in the order of the batch, and two new rows take the cursor from 0 to
  // 2.
  const Reply first = push(laptop_, "dev-1", batch, "deadline:d1:1");
  EXPECT_EQ(texts(first.json().value("accepted")), (QStringList{"deadline:d1:1", "deadline:d2:1"}));
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "2");

  // The answer was lost: the same batch again, with one more row behind it.
  QJsonArray again = batch;
  again.append(mutation("deadline:d3:1", "d3", "upsert",
                        deadline_payload("d3", "Three", "2026-04-03T09:00:00+00:00", 1)));
  // Same key, longer batch. The key must not simply bring back the first answer, since d3 would
  // then be lost. The first two rows are recognised as already held and still reported as
  // accepted, so the client can drop them from its queue; d3 alone moves the cursor from 2 to 3.
  const Reply second = push(laptop_, "dev-1", again, "deadline:d1:1");
  EXPECT_EQ(texts(second.json().value("accepted")),
            (QStringList{"deadline:d1:1", "deadline:d2:1", "deadline:d3:1"}));
  EXPECT_EQ(status_cursor(desktop_, "dev-2"), "3");
  // Three rows and not five, so the repeated mutations were not stored a second time.
  EXPECT_EQ(pull(desktop_, "dev-2").json().value("changes").toArray().size(), 3);

  // A newer version moves the cursor on; an empty push leaves it.
  push(laptop_, "dev-1",
       {mutation("deadline:d1:2", "d1", "upsert",
                 deadline_payload("d1", "One b", "2026-04-01T09:00:00+00:00", 2))});
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "4");
  // A push with no mutations is a valid request, answered 200 and not refused as incomplete.
  EXPECT_EQ(push(laptop_, "dev-1", {}).status, 200);
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "4");
}

TEST_F(WorkspaceTest, StaleVersionIsAConflictAndBadMutationsAreSetAside) {
  // The first version the account sees of d1 is 3. Versions needn't start at 1 or arrive without
  // gaps; what counts is how a later one compares with the version held.
  push(laptop_, "dev-1",
       {mutation("deadline:d1:3", "d1", "upsert",
                 deadline_payload("d1", "Three", "2026-04-01T09:00:00+00:00", 3))});
  // An empty payload makes the mutation version 1 with null times. What sets this one apart is its
  // entity type, replaced after building.
  QJsonObject unknown_type = mutation("x:1", "c1", "upsert", {});
  unknown_type["entity_type"] = "invoice";
  // Four rows, each judged by itself. Version 2 is below the 3 held and becomes a conflict, the
  // unknown type and the row without ids are rejected, and the delete behind them is still taken.
  // One bad row doesn't fail the batch, so the status stays 200.
  const Reply r =
      push(desktop_, "dev-2",
           {mutation("deadline:d1:2", "d1", "upsert",
                     deadline_payload("d1", "Old", "2026-04-01T09:00:00+00:00", 2)),
            unknown_type, QJsonObject{{"entity_type", "deadline"}},
            mutation("deadline-delete:d1", "d1", "delete", {{"entity_id", "d1"}, {"deadline_id", "d1"}})});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(texts(r.json().value("accepted")), QStringList{"deadline-delete:d1"});
  const QJsonArray conflicts = r.json().value("conflicts").toArray();
  ASSERT_EQ(conflicts.size(), 1);
  EXPECT_EQ(conflicts[0].toObject().value("entity_id").toString(), "d1");
  // The conflict names the version the account holds, 3, and not the 2 that was sent.
  EXPECT_EQ(conflicts[0].toObject().value("server_version").toInt(), 3);
  EXPECT_EQ(r.json().value("rejected").toArray().size(), 2);
  // One change from the first push and one from the delete. The conflict and the two rejected rows
  // take no place in the sequence.
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "2");
}

// Nothing is answered as taken that the account does not hold: a mutation id that
// comes back with other content, an equal version from another device, a delete of a
// version changed since and an upsert of what was deleted are conflicts that name the
// account's side and the device that wrote it.
TEST_F(WorkspaceTest, ChangesMadeWithoutSeeingTheOtherDevicesChangeAreConflicts) {
  const QString due = "2026-04-01T09:00:00+00:00";
  // The laptop writes versions 1 and 2, and the cases below are all pushed by the desktop. When
  // they start, the account holds version 2, titled "By laptop", with two changes behind it.
  push(laptop_, "dev-1",
       {mutation("deadline:d1:1:a", "d1", "upsert", deadline_payload("d1", "One", due, 1))});
  ASSERT_EQ(
      texts(push(laptop_, "dev-1",
                 {mutation("deadline:d1:2:a", "d1", "upsert", deadline_payload("d1", "By laptop", due, 2))})
                .json()
                .value("accepted")),
      QStringList{"deadline:d1:2:a"});

  // A delete carries the version it was read at and takes the next one. Against the held version
  // 2, the first, read at 1, has missed a change; the second, read at 2, has not and becomes
  // version 3.
  QJsonObject delete_read_1{{"entity_id", "d1"}, {"deadline_id", "d1"}, {"base_version", 1}, {"version", 2}};
  QJsonObject delete_read_2{{"entity_id", "d1"}, {"deadline_id", "d1"}, {"base_version", 2}, {"version", 3}};
  // An edit that names the version it was made on.
  const auto made_on = [](QJsonObject payload, int base) {
    // The payload is taken by value, so the base is added to a copy of what the caller built.
    payload.insert("base_version", base);
    return payload;
  };
  // A change whose base is in no form a version has.
  const auto malformed = [](QJsonObject payload, const QJsonValue& base) {
    // The base is a QJsonValue so that one helper can carry a text, a negative or fractional
    // number, an object or a list.
    payload.insert("base_version", base);
    return payload;
  };
  // server_title is left empty where the server's side isn't compared. The answer decides which
  // checks the loop makes.
  struct Case {
    const char* name;
    QJsonObject mutation;
    const char* answer;  // "accepted", "refused" (422, nothing applied) or the conflict's reason
    QString server_title;
  };
  // Order matters, as each case meets the state the earlier ones left. The desktop's delete makes
  // version 3, so the edit at 3 is refused and the one at 4 is taken. The delete that names no
  // version then stands at 5, one above that edit. An edit at 5 is therefore a conflict, and so is
  // one at 6 with base 4, made before the delete. The same version 6 with base 5 has seen the
  // delete and is accepted.
  const Case cases[] = {
      {"the same change sent again",
       mutation("deadline:d1:2:a", "d1", "upsert", deadline_payload("d1", "By laptop", due, 2)), "accepted",
       ""},
      {"a known id with other content",
       mutation("deadline:d1:2:a", "d1", "upsert", deadline_payload("d1", "Other", due, 2)),
       "mutation_id_reused", ""},
      {"the same version from another device",
       mutation("deadline:d1:2:b", "d1", "upsert", deadline_payload("d1", "By desktop", due, 2)),
       "stale_version", "By laptop"},
      {"the same content at the same version",
       mutation("deadline:d1:2:c", "d1", "upsert", deadline_payload("d1", "By laptop", due, 2)), "accepted",
       ""},
      {"a delete of the version before", mutation("deadline-delete:d1:x", "d1", "delete", delete_read_1),
       "changed_since_read", "By laptop"},
      {"a delete of the version held", mutation("deadline-delete:d1:y", "d1", "delete", delete_read_2),
       "accepted", ""},
      {"an edit crossing that delete",
       mutation("deadline:d1:3:b", "d1", "upsert", deadline_payload("d1", "Edited", due, 3)),
       "deleted_elsewhere", ""},
      {"the edit kept on purpose, newer than the delete",
       mutation("deadline:d1:4:b", "d1", "upsert", deadline_payload("d1", "Edited", due, 4)), "accepted", ""},
      // A delete naming no version (an older client's) still stands above what it deleted.
      {"a delete that names no version",
       mutation("deadline-delete:d1:z", "d1", "delete",
                QJsonObject{{"entity_id", "d1"}, {"deadline_id", "d1"}}),
       "accepted", ""},
      // Read as "no base", these would bring the deleted deadline back.
      {"an edit over the delete, its base a text",
       mutation("deadline:d1:9:m", "d1", "upsert", malformed(deadline_payload("d1", "Back", due, 9), "5")),
       "refused", ""},
      {"an edit over the delete, its base negative",
       mutation("deadline:d1:9:m", "d1", "upsert", malformed(deadline_payload("d1", "Back", due, 9), -1)),
       "refused", ""},
      {"an edit over the delete, its base fractional",
       mutation("deadline:d1:9:m", "d1", "upsert", malformed(deadline_payload("d1", "Back", due, 9), 4.5)),
       "refused", ""},
      {"an edit over the delete, its base 1e300",
       mutation("deadline:d1:9:m", "d1", "upsert", malformed(deadline_payload("d1", "Back", due, 9), 1e300)),
       "refused", ""},
      {"an edit over the delete, its base an object",
       mutation("deadline:d1:9:m", "d1", "upsert",
                malformed(deadline_payload("d1", "Back", due, 9), QJsonObject())),
       "refused", ""},
      {"an edit over the delete, its base a list",
       mutation("deadline:d1:9:m", "d1", "upsert",
                malformed(deadline_payload("d1", "Back", due, 9), QJsonArray())),
       "refused", ""},
      {"a delete, its base a text",
       mutation("deadline-delete:d1:m", "d1", "delete",
                malformed(QJsonObject{{"entity_id", "d1"}, {"deadline_id", "d1"}}, "x")),
       "refused", ""},
      {"an edit made before that delete, one above what it read",
       mutation("deadline:d1:5:b", "d1", "upsert", deadline_payload("d1", "Edited again", due, 5)),
       "deleted_elsewhere", ""},
      // Changed twice offline (its first push killed on the wire): above the delete,
      // but made on the version the delete deleted.
      {"an edit made before that delete, changed again since",
       mutation("deadline:d1:6:b", "d1", "upsert",
                made_on(deadline_payload("d1", "Edited twice", due, 6), 4)),
       "deleted_elsewhere", ""},
      {"an edit made on the delete's version",
       mutation("deadline:d1:6:c", "d1", "upsert", made_on(deadline_payload("d1", "Kept", due, 6), 5)),
       "accepted", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pushed without an idempotency key, so a repeated mutation is recognised by its id and
    // content. Ids belong to the account and not to the device: the laptop's deadline:d1:2:a is
    // known when the desktop sends it.
    const Reply r = push(desktop_, "dev-2", {c.mutation});
    if (QString(c.answer) == "refused") {
      // A malformed base fails the whole request with 422, unlike the rejected rows of a batch,
      // which are reported within a 200. Six of these cases share the id deadline:d1:9:m with
      // differing content, and each must get this error and not mutation_id_reused.
      EXPECT_EQ(r.status, 422) << r.body.constData();
      EXPECT_EQ(r.json().value("error").toString(), "invalid_base_version");
      continue;
    }
    ASSERT_EQ(r.status, 200);
    const QString id = c.mutation.value("mutation_id").toString();
    if (QString(c.answer) == "accepted") {
      // An id counts as accepted when the account already holds that content, so an acceptance
      // doesn't prove that a new change was stored. The count after the loop settles that.
      EXPECT_EQ(texts(r.json().value("accepted")), QStringList{id});
      continue;
    }
    EXPECT_TRUE(r.json().value("accepted").toArray().isEmpty());
    const QJsonArray conflicts = r.json().value("conflicts").toArray();
    ASSERT_EQ(conflicts.size(), 1);
    const QJsonObject conflict = conflicts[0].toObject();
    EXPECT_EQ(conflict.value("mutation_id").toString(), id);
    EXPECT_EQ(conflict.value("reason").toString(), c.answer);
    // The cases that give a title meet version 2, which the laptop wrote; that is why the device
    // name can be fixed here.
    if (!c.server_title.isEmpty()) {
      EXPECT_EQ(conflict.value("server_payload").toObject().value("title").toString(), c.server_title);
      EXPECT_EQ(conflict.value("server_device_name").toString(), "Office Mac");
    }
  }
  // The account holds the changes taken, once each: the edit kept, its delete, and
  // the edit made on that delete.
  const QJsonArray changes = pull(laptop_, "dev-1").json().value("changes").toArray();
  // In order: "One", "By laptop", the delete at version 3, "Edited", the delete at version 5 and
  // "Kept". The two accepted cases that repeated version 2's content added no row.
  ASSERT_EQ(changes.size(), 6);
  EXPECT_EQ(changes[3].toObject().value("payload").toObject().value("title").toString(), "Edited");
  EXPECT_EQ(changes[4].toObject().value("operation").toString(), "delete");
  EXPECT_EQ(changes[5].toObject().value("payload").toObject().value("title").toString(), "Kept");
}

TEST_F(WorkspaceTest, BellListsOpenDeadlinesSoonestFirst) {
  // The catalogue entry travels as a deadline and is marked by its source. Its due date in January
  // is earlier than the others, so it would head the list if it were not left out.
  QJsonObject catalogue =
      deadline_payload("case-catalog:c1", "Lease dispute 2024", "2026-01-01T00:00:00+00:00", 1);
  catalogue["source"] = "case_catalog";
  QJsonObject case_entry{{"entity_id", "c1"}, {"workspace_id", "c1"}, {"name", "Lease"}, {"version", 1}};
  // The helper writes "deadline" as the type, so a case needs it replaced before the push.
  QJsonObject case_mutation = mutation("case:c1:1:aa", "c1", "upsert", case_entry);
  case_mutation["entity_type"] = "case";
  // "Later" is pushed before "Sooner", so an answer in push order would fail. The finished and the
  // deleted deadline are both due before "Sooner" and would come first if they slipped in. The
  // delete of "gone" stands behind its upsert in the same batch and relies on the rows being
  // applied in order.
  push(laptop_, "dev-1",
       {mutation("deadline:late:1", "late", "upsert",
                 deadline_payload("late", "Later", "2026-06-01T09:00:00+00:00", 1)),
        mutation("deadline:soon:1", "soon", "upsert",
                 deadline_payload("soon", "Sooner", "2026-04-01T09:00:00+00:00", 1)),
        mutation("deadline:done:1", "done", "upsert",
                 deadline_payload("done", "Done", "2026-03-01T09:00:00+00:00", 1, true)),
        mutation("deadline:gone:1", "gone", "upsert",
                 deadline_payload("gone", "Gone", "2026-03-02T09:00:00+00:00", 1)),
        mutation("deadline-delete:gone", "gone", "delete", {{"entity_id", "gone"}, {"deadline_id", "gone"}}),
        mutation("case-catalog:c1:1:bb", "case-catalog:c1", "upsert", catalogue), case_mutation});

  const Reply r =
      send("GET", "/api/v1/workspace/deadlines?scope=bell&limit=200", {}, auth(desktop_, "dev-2"));
  ASSERT_EQ(r.status, 200) << r.body.constData();
  const QJsonArray items = r.json().value("items").toArray();
  // Of the seven mutations, two leave an open deadline: late and soon.
  ASSERT_EQ(items.size(), 2);
  const QJsonObject first = items[0].toObject();
  EXPECT_EQ(first.value("entity_id").toString(), "soon");
  EXPECT_EQ(first.value("title").toString(), "Sooner");
  EXPECT_EQ(first.value("due_at").toString(), "2026-04-01T09:00:00+00:00");
  EXPECT_EQ(first.value("timezone").toString(), "Asia/Jerusalem");
  EXPECT_EQ(first.value("workspace_id").toString(), "case-1");
  EXPECT_EQ(first.value("case_name").toString(), "Lease dispute 2024");
  EXPECT_EQ(first.value("device_name").toString(), "Office Mac");
  EXPECT_EQ(first.value("version").toInt(), 1);
  EXPECT_EQ(first.value("payload").toObject().value("deadline_id").toString(), "soon");
  EXPECT_EQ(items[1].toObject().value("entity_id").toString(), "late");

  EXPECT_EQ(send("GET", "/api/v1/workspace/deadlines?scope=bell&limit=1", {}, auth(desktop_, "dev-2"))
                .json()
                .value("items")
                .toArray()
                .size(),
            1);
  // An unknown scope is refused and not read as the default.
  EXPECT_EQ(send("GET", "/api/v1/workspace/deadlines?scope=everything", {}, auth(desktop_, "dev-2")).status,
            400);
}

TEST_F(WorkspaceTest, EveryCallChecksTheDeviceId) {
  const QString base = "/api/v1/workspace";
  // A valid token with no device header is an incomplete request, 400. A device id the account
  // hasn't registered is 403.
  EXPECT_EQ(
      send("GET", base + "/sync/status", {}, {{"Authorization", "Bearer " + laptop_.toLatin1()}}).status,
      400);
  EXPECT_EQ(send("GET", base + "/sync/status", {}, auth(laptop_, "never-registered")).status, 403);
  // The device is checked even when there is nothing to store.
  EXPECT_EQ(push(laptop_, "never-registered", {}).status, 403);
  EXPECT_EQ(send("GET", base + "/deadlines", {}, auth(laptop_, "never-registered")).status, 403);
  // The body's device must be the header's.
  EXPECT_EQ(post_json(base + "/devices/register", {{"device_id", "dev-x"}, {"platform", "Linux"}},
                      auth(laptop_, "dev-y"))
                .status,
            400);
  // Registering again keeps the device and updates its name.
  const Reply again = register_device(laptop_, "dev-1", "Renamed Mac");
  // Registering a known id is answered like a first registration, so a client can repeat the call
  // without asking first.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json().value("device_name").toString(), "Renamed Mac");
  const Reply status = send("GET", base + "/sync/status", {}, auth(laptop_, "dev-1"));
  // dev-1 and dev-2. The second registration of dev-1 added no device, dev-x was refused, and
  // Sam's dev-9 isn't counted.
  EXPECT_EQ(status.json().value("devices").toInt(), 2);
  // A known path with the wrong method is 405, an unknown path 404.
  EXPECT_EQ(send("POST", base + "/sync/status", "{}", auth(laptop_, "dev-1")).status, 405);
  EXPECT_EQ(send("GET", base + "/unknown", {}, auth(laptop_, "dev-1")).status, 404);
}

// The body is a raw string, so the escapes reach the service as JSON text and are decoded there. A
// high surrogate followed by a low one is a proper pair: d83d and de00 together make U+1F600.
// Either half alone is not a character.
TEST_F(WorkspaceTest, IdsThatAreNotUnicodeTextAreRefused) {
  // Lone surrogates have no UTF-8 form: stored as is, both would become the same id.
  const QByteArray body = R"({"mutations":[
      {"mutation_id":"sur\ud800","entity_type":"deadline","entity_id":"s1","operation":"upsert","payload":{}},
      {"mutation_id":"sur\udc00","entity_type":"deadline","entity_id":"s2","operation":"upsert","payload":{}},
      {"mutation_id":"ent-1","entity_type":"deadline","entity_id":"e\udc00","operation":"upsert","payload":{}},
      {"mutation_id":"ent-2","entity_type":"deadline","entity_id":"e\ud800","operation":"upsert","payload":{}},
      {"mutation_id":"pair\ud83d\ude00","entity_type":"deadline","entity_id":"p\ud83d\ude00",
       "operation":"upsert","payload":{}}]})";
  // Five rows: two with a broken mutation id, two with a broken entity id and one with well-formed
  // pairs in both.
  const Reply r = send("POST", "/api/v1/workspace/sync/push", body, auth(laptop_, "dev-1"));
  ASSERT_EQ(r.status, 200) << r.body.constData();
  // The pair is accepted, so the check is for lone halves and doesn't bar characters outside the
  // basic plane.
  EXPECT_EQ(texts(r.json().value("accepted")), QStringList{QStringLiteral("pair\U0001F600")});
  QStringList reasons;
  for (const QJsonValue& v : r.json().value("rejected").toArray())
    reasons << v.toObject().value("error").toString();
  // The reasons follow the order of the batch. The last two rows have sound mutation ids, so it is
  // their entity ids that are refused.
  EXPECT_EQ(reasons, (QStringList{"invalid_mutation_id", "invalid_mutation_id", "invalid_entity_id",
                                  "invalid_entity_id"}));
  const QJsonArray changes = pull(desktop_, "dev-2").json().value("changes").toArray();
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0].toObject().value("entity_id").toString(), QStringLiteral("p\U0001F600"));

  // A device id header that is not UTF-8.
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {},
                 {{"Authorization", "Bearer " + laptop_.toLatin1()}, {"X-Device-Id", "dev-\xff"}})
                .status,
            400);
}

TEST_F(WorkspaceTest, APullOverTheByteCapComesInPages) {
  // The cap is read from the config at start, hence the restart. The tokens and devices from SetUp
  // go on working after it, so they have to be kept in the data directory and not in memory.
  service_.reset();
  start_service(nullptr, [](tolvan_service::ServiceConfig& config) { config.pull_max_bytes = 10 * 1024; });
  QJsonArray mutations;
  // Each row holds 4000 characters of notes. Two come to about 8000 and fit under the cap of 10240
  // bytes; a third would pass it.
  for (int i = 0; i < 12; ++i) {
    QJsonObject payload =
        deadline_payload(QStringLiteral("d%1").arg(i), "Big", "2026-04-01T09:00:00+00:00", 1);
    payload["notes"] = QString(4000, QLatin1Char('n'));
    mutations.append(mutation(QStringLiteral("m%1").arg(i), QStringLiteral("d%1").arg(i), "upsert", payload));
  }
  // One row larger than the cap still comes, alone.
  QJsonObject huge = deadline_payload("huge", "Huge", "2026-04-01T09:00:00+00:00", 1);
  huge["notes"] = QString(30000, QLatin1Char('h'));
  mutations.append(mutation("m-huge", "huge", "upsert", huge));
  ASSERT_EQ(push(laptop_, "dev-1", mutations).json().value("accepted").toArray().size(), 13);

  QStringList seen;
  QString cursor = "0";
  int pages = 0;
  // The page limit of 20 ends the loop should has_more stay true; the comparison of ids then fails
  // and the test doesn't hang.
  for (bool more = true; more && pages < 20; ++pages) {
    // A limit of 1000 is far above the 13 rows, so it is the byte cap that splits the answer.
    const Reply page = pull(desktop_, "dev-2", "since_cursor=" + cursor + "&limit=1000");
    ASSERT_EQ(page.status, 200);
    // The cap plus room for one row: the largest has 30000 characters of notes and some further
    // fields.
    EXPECT_LE(page.body.size(), 10 * 1024 + 31 * 1024);
    const QJsonArray changes = page.json().value("changes").toArray();
    // An empty page with more to come would leave the client stuck, and the row larger than the
    // cap is where that could happen.
    ASSERT_FALSE(changes.isEmpty());
    for (const QJsonValue& c : changes) seen << c.toObject().value("mutation_id").toString();
    cursor = page.json().value("cursor").toString();
    more = page.json().value("has_more").toBool();
  }
  // Twelve rows at no more than two to a page need six pages before the huge row is counted.
  EXPECT_GE(pages, 6);
  QStringList expected;
  for (int i = 0; i < 12; ++i) expected << QStringLiteral("m%1").arg(i);
  expected << "m-huge";
  // Equal lists mean that no row was skipped or sent twice where two pages meet, and that the push
  // order was kept.
  EXPECT_EQ(seen, expected);
}

TEST_F(WorkspaceTest, TheDeadlineListComesInPages) {
  service_.reset();
  start_service(nullptr, [](tolvan_service::ServiceConfig& config) { config.pull_max_bytes = 10 * 1024; });
  QJsonArray mutations;
  QStringList expected;
  for (int i = 0; i < 12; ++i) {
    // Pushed latest first: the list is sorted, not in push order.
    const int day = 28 - i;
    // Padded to two digits, d00 to d11, so that ids compare as text in the order of their numbers.
    const QString id = QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
    QJsonObject payload = deadline_payload(
        id, "Big", QStringLiteral("2026-04-%1T09:00:00+00:00").arg(day, 2, 10, QLatin1Char('0')), 1);
    payload["notes"] = QString(3000, QLatin1Char('n'));
    mutations.append(mutation("m-" + id, id, "upsert", payload));
    // The due day falls from 28 to 17 as i grows, so putting each id in front builds the list
    // soonest first: d11 down to d00.
    expected.prepend(id);
  }
  // Same due time: by id. No due time: last.
  mutations.append(
      mutation("m-same", "d99", "upsert", deadline_payload("d99", "Same", "2026-04-28T09:00:00+00:00", 1)));
  mutations.append(mutation("m-none", "none", "upsert", deadline_payload("none", "No date", "", 1)));
  mutations.append(mutation("m-done", "done", "upsert",
                            deadline_payload("done", "Done", "2026-04-01T09:00:00+00:00", 1, true)));
  // d99 is due on 28 April like d00 and follows it by id. The finished deadline is accepted below
  // but doesn't belong in this list.
  expected << "d99"
           << "none";
  ASSERT_EQ(push(laptop_, "dev-1", mutations).json().value("accepted").toArray().size(), 15);

  // The larger limit leaves the splitting to the byte cap; with the smaller one the item count can
  // end a page too. Both have to give the same sequence.
  for (const QString& limit : {QStringLiteral("1000"), QStringLiteral("4")}) {
    SCOPED_TRACE(limit.toStdString());
    QStringList seen;
    QString cursor;
    int pages = 0;
    // The first request leaves since_cursor out, and the later ones hand back the cursor as
    // received without reading it.
    for (bool more = true; more && pages < 30; ++pages) {
      const Reply page = send("GET",
                              "/api/v1/workspace/deadlines?scope=bell&limit=" + limit +
                                  (cursor.isEmpty() ? QString() : "&since_cursor=" + cursor),
                              {}, auth(desktop_, "dev-2"));
      ASSERT_EQ(page.status, 200) << page.body.constData();
      EXPECT_LE(page.body.size(), 10 * 1024 + 8 * 1024);
      const QJsonArray items = page.json().value("items").toArray();
      ASSERT_FALSE(items.isEmpty());
      EXPECT_LE(items.size(), limit.toInt());
      // The count is that of the page, not of the fourteen deadlines in the list.
      EXPECT_EQ(page.json().value("count").toInt(), items.size());
      for (const QJsonValue& item : items) seen << item.toObject().value("entity_id").toString();
      cursor = page.json().value("cursor").toString();
      more = page.json().value("has_more").toBool();
    }
    // Fourteen items at four to a page need four pages. Under the larger limit, four notes of 3000
    // characters already come to 12000, above the cap of 10240.
    EXPECT_GE(pages, 4);
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(send("GET", "/api/v1/workspace/deadlines?since_cursor=not*a*cursor", {}, auth(desktop_, "dev-2"))
                .status,
            400);
}

namespace {

QString cursor_of(const QByteArray& text) {
  // A deadline cursor is a due time and an id parted by a line break, in URL-safe base64 without
  // padding, so it fits a query string unescaped. "-5\nz" becomes LTUKeg.
  return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

TEST_F(WorkspaceTest, DeadlinePagesTakeAnyCursorSafely) {
  QJsonArray ruth, sam;
  // Both accounts have a deadline on each day from 1 to 6 May, Ruth's at 09:00 and Sam's at 12:00,
  // so a place in one list falls between two items of the other.
  for (int i = 0; i < 6; ++i) {
    const QString id = QStringLiteral("r%1").arg(i);
    ruth.append(
        mutation("m-" + id, id, "upsert",
                 deadline_payload(id, "Ruth", QStringLiteral("2026-05-0%1T09:00:00+00:00").arg(i + 1), 1)));
    const QString other = QStringLiteral("s%1").arg(i);
    sam.append(
        mutation("m-" + other, other, "upsert",
                 deadline_payload(other, "Sam", QStringLiteral("2026-05-0%1T12:00:00+00:00").arg(i + 1), 1)));
  }
  ASSERT_EQ(push(laptop_, "dev-1", ruth).status, 200);
  ASSERT_EQ(push(other_, "dev-9", sam).status, 200);
  // Sam's cursor after his third item (3 May, noon) is only a place in Ruth's list.
  const QString sams_cursor = send("GET", "/api/v1/workspace/deadlines?limit=3", {}, auth(other_, "dev-9"))
                                  .json()
                                  .value("cursor")
                                  .toString();

  // The items are compared for a 200 only; a refused query has an empty list here.
  struct Case {
    const char* name;
    QString query;
    int status;
    QStringList items;
  };
  const QStringList all{"r0", "r1", "r2", "r3", "r4", "r5"};
  // Sam's cursor marks 3 May at noon. Ruth's r2 is due that morning and lies before it, so her
  // list goes on with r3 and shows nothing of Sam's. A due time of -5 lies before the whole list.
  // 9000000000000000000 still fits in a signed 64-bit number and lies behind it, while the
  // twenty-digit value does not fit and is refused. A huge limit is answered, but a limit of 0 is
  // an error.
  const Case cases[] = {
      {"another account's cursor", "since_cursor=" + sams_cursor, 200, {"r3", "r4", "r5"}},
      {"a negative due time", "since_cursor=" + cursor_of("-5\nz"), 200, all},
      {"past every due time", "since_cursor=" + cursor_of("9000000000000000000\nz"), 200, {}},
      {"a due time past 64 bits", "since_cursor=" + cursor_of("99999999999999999999\nz"), 400, {}},
      {"text for the due time", "since_cursor=" + cursor_of("soon\nz"), 400, {}},
      {"not base64", "since_cursor=not*a*cursor", 400, {}},
      {"limit 0", "limit=0", 400, {}},
      {"limit 10^9", "limit=1000000000", 200, all},
      {"a text limit", "limit=ten", 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = send("GET", "/api/v1/workspace/deadlines?" + c.query, {}, auth(laptop_, "dev-1"));
    EXPECT_EQ(r.status, c.status) << r.body.constData();
    if (r.status != 200) continue;
    QStringList seen;
    for (const QJsonValue& item : r.json().value("items").toArray())
      seen << item.toObject().value("entity_id").toString();
    EXPECT_EQ(seen, c.items);
    // The accepted queries reach the end of Ruth's six items, so nothing may be announced as
    // waiting.
    EXPECT_FALSE(r.json().value("has_more").toBool());
  }
}

TEST_F(WorkspaceTest, DeadlinesOfAnEarlierDatabaseAreListedAfterTheUpgrade) {
  // "Sooner" is due at 11:00 with an offset of two hours, which is 09:00 UTC. The undated,
  // finished and deleted entries test that the upgrade works out both the order and which
  // deadlines are open from the stored entities.
  push(
      laptop_, "dev-1",
      {mutation("m-late", "late", "upsert",
                deadline_payload("late", "Later", "2026-06-01T09:00:00+00:00", 1)),
       mutation("m-soon", "soon", "upsert",
                deadline_payload("soon", "Sooner", "2026-04-01T11:00:00+02:00", 1)),
       mutation("m-none", "none", "upsert", deadline_payload("none", "No date", "", 1)),
       mutation("m-done", "done", "upsert",
                deadline_payload("done", "Done", "2026-03-01T09:00:00+00:00", 1, true)),
       mutation("m-gone", "gone", "upsert", deadline_payload("gone", "Gone", "2026-03-02T09:00:00+00:00", 1)),
       mutation("m-gone-2", "gone", "delete", {{"entity_id", "gone"}})});
  // The path is read while the service exists, because the reset on the next line destroys the
  // object that knows it.
  const QString path = service_->data_dir() + "/service.db";
  service_.reset();
  {
    // The entities as the previous schema kept them.
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    // The index goes first, as SQLite refuses to drop a column that an index uses.
    db.exec("DROP INDEX entities_open_deadlines");
    db.exec("ALTER TABLE entities DROP COLUMN open_deadline");
    db.exec("ALTER TABLE entities DROP COLUMN due_order");
    // user_version is the number SQLite keeps in the file for the application's use. It has to go
    // back along with the columns, or the next start would take the schema for the current one and
    // not add them.
    db.exec("PRAGMA user_version=3");
  }
  start_service();
  // Two of the three open deadlines fit on this page, so the undated one is reached through the
  // cursor. That checks the rebuilt order for both the listing and the continuation.
  const Reply r = send("GET", "/api/v1/workspace/deadlines?limit=2", {}, auth(desktop_, "dev-2"));
  ASSERT_EQ(r.status, 200) << r.body.constData();
  const Reply rest =
      send("GET", "/api/v1/workspace/deadlines?since_cursor=" + r.json().value("cursor").toString(), {},
           auth(desktop_, "dev-2"));
  QStringList seen;
  for (const Reply* page : {&r, &rest})
    for (const QJsonValue& item : page->json().value("items").toArray())
      seen << item.toObject().value("entity_id").toString();
  // The finished and the deleted deadline stay out after the upgrade as well.
  EXPECT_EQ(seen, (QStringList{"soon", "late", "none"}));
}

TEST_F(WorkspaceTest, ABatchSentAgainUnderItsKeyIsNotAppliedTwice) {
  const Reply first = push(laptop_, "dev-1",
                           {mutation("deadline:k1:1:aa", "k1", "upsert",
                                     deadline_payload("k1", "Hearing", "2026-05-01T09:00:00+00:00", 1))},
                           "deadline:k1:1:aa");
  ASSERT_EQ(first.status, 200);
  // The same batch again with fresh mutation ids, as a client that rebuilt it does.
  const Reply again = push(laptop_, "dev-1",
                           {mutation("deadline:k1:1:bb", "k1", "upsert",
                                     deadline_payload("k1", "Hearing", "2026-05-01T09:00:00+00:00", 1))},
                           "deadline:k1:1:aa");
  ASSERT_EQ(again.status, 200);
  // The whole answer is the first one again, so it names the id ending in aa although the client
  // has just sent bb. With the cursor still at 1, this shows that the second batch was answered
  // from the key and not applied.
  EXPECT_EQ(again.json(), first.json());
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "1");
  // The key is the device's own: another device's batch under it is its own.
  const Reply other_device =
      push(desktop_, "dev-2",
           {mutation("deadline:k1:2:cc", "k1", "upsert",
                     deadline_payload("k1", "Hearing moved", "2026-05-02T09:00:00+00:00", 2))},
           "deadline:k1:1:aa");
  // Had the key been shared across the account, the desktop would have got the laptop's answer
  // with the id ending in aa, and version 2 would have been lost. It is applied, and the cursor
  // goes to 2.
  EXPECT_EQ(texts(other_device.json().value("accepted")), QStringList{"deadline:k1:2:cc"});
  EXPECT_EQ(status_cursor(laptop_, "dev-1"), "2");
}

// A reply job's claim holds for its lease unless reported drafted; the desktop that
// takes a lapsed one over learns which draft the first meant to write.
TEST_F(WorkspaceTest, AReplyJobClaimLapsesOnlyAfterItsLease) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  service_.reset();
  // The clock reads now by reference, so assigning to it in the loop moves the service's time
  // without waiting.
  start_service([&now] { return UtcTime::from_micros(now); });
  const int64_t start = now;
  // The steps build on one another. At 14 minutes the first claim still holds; at exactly 15 it
  // has lapsed, and dev-2 takes the job and is told reply-a.docx. The holder may claim again and
  // is then told its own earlier name, reply-b.docx. Once reported drafted, the job stays taken 74
  // minutes later, far beyond the lease. Version 2 has no such history, so its claim succeeds with
  // no earlier name.
  struct Step {
    const char* name;
    int minutes;  // since the first claim
    const char* device;
    const char* action;
    int version;
    const char* draft_name;
    const char* key;  // "claimed" or "ok"
    bool answer;
    const char* earlier_draft_name;  // "" when none is told
  } steps[] = {
      {"the first claim", 0, "dev-1", "claim", 1, "reply-a.docx", "claimed", true, ""},
      {"within the lease", 14, "dev-2", "claim", 1, "reply-b.docx", "claimed", false, ""},
      {"the lease is over", 15, "dev-2", "claim", 1, "reply-b.docx", "claimed", true, "reply-a.docx"},
      {"the first desktop's report comes too late", 16, "dev-1", "drafted", 1, "", "ok", false, ""},
      {"the new holder asks again", 16, "dev-2", "claim", 1, "reply-c.docx", "claimed", true, "reply-b.docx"},
      {"the new holder reports", 16, "dev-2", "drafted", 1, "", "ok", true, ""},
      {"a drafted job is never taken over", 90, "dev-1", "claim", 1, "reply-d.docx", "claimed", false, ""},
      {"a newer version starts afresh", 90, "dev-1", "claim", 2, "reply-e.docx", "claimed", true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Counted from the start and not added up step by step, so two steps can share a minute. The
    // cast comes first because 90 minutes are 5400000000 microseconds, more than a 32-bit int
    // holds.
    now = start + int64_t(step.minutes) * 60 * 1000000;
    const QString device = step.device;
    QJsonObject body{{"action", step.action}, {"job_id", "job-1"}, {"version", step.version}};
    // A drafted report names no file, so the field is left out and not sent empty.
    if (*step.draft_name) body.insert("draft_name", step.draft_name);
    const Reply r = post_json("/api/v1/workspace/reply-jobs/claim", body,
                              auth(device == "dev-1" ? laptop_ : desktop_, device));
    // A claim that isn't granted is an ordinary answer with status 200; the outcome is in the
    // body.
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(r.json().value(step.key).toBool(), step.answer) << r.body.constData();
    // A missing field reads as an empty text, so a step that expects no earlier name passes
    // whether the field is absent or empty.
    EXPECT_EQ(r.json().value("earlier_draft_name").toString(), QString(step.earlier_draft_name));
  }
}
