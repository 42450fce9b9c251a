/*
 * Runs the sync service over real HTTP against a server inside the test process, while the store
 * inherited from WorkspaceTest holds the cases and the sync queue. SetUp installs the default
 * routes first; a test then takes a service from enabled_service, changes data, and checks either
 * the queue rows or the requests the server recorded. Client and server sides share kToken and
 * kPrefix, so a change to either constant reaches both.
 */
#pragma once
// Cloud sync against the scripted server of tests/support: the workspace routes
// under the default prefix, each checking the bearer token and the device id, and a
// push that accepts every mutation unless a test scripts another answer.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <atomic>
#include <memory>

#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/sync_stores.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
#include "support/fake_http_server.h"
#include "workspace_fixture.h"

namespace sw::testing {

inline const QString kToken = QStringLiteral("tok-secret-1");
inline const QString kPrefix = QStringLiteral("/api/v1/workspace");

class CloudSyncTest : public WorkspaceTest {
 protected:
  // The base SetUp comes first because refuse_or_404 dereferences device_, which the base class
  // holds. A server without a port fails the ASSERT, which leaves SetUp before the routes are
  // added and keeps the test body from running.
  void SetUp() override {
    WorkspaceTest::SetUp();
    ASSERT_NE(server_.port(), 0);
    // Every route refuses a request without the session's bearer token or the device id.
    server_.set_fallback([this](const testsupport::RecordedRequest& r) { return refuse_or_404(r); });
    route("POST", "/devices/register", [](const testsupport::RecordedRequest&) {
      return testsupport::ScriptedResponse::json(200, QByteArray(R"({"success":true})"));
    });
    // Echoes each mutation_id in the order received: a push of mutations "a" and "b" is answered
    // with accepted ["a","b"] and no conflicts.
    route("POST", "/sync/push", [](const testsupport::RecordedRequest& r) {
      QJsonArray accepted;
      for (const QJsonValue& m : r.json().object().value("mutations").toArray())
        accepted.append(m.toObject().value("mutation_id"));
      return json(200, QJsonObject{{"accepted", accepted}, {"conflicts", QJsonArray()}});
    });
    route("GET", "/sync/status", [](const testsupport::RecordedRequest&) {
      return json(200, QJsonObject{{"cursor", "0"}});
    });
    // An empty page with has_more false tells the client there is nothing further to fetch.
    route("GET", "/sync/pull", [](const testsupport::RecordedRequest&) {
      return json(200, QJsonObject{{"changes", QJsonArray()}, {"cursor", "0"}, {"has_more", false}});
    });
    route("GET", "/deadlines", [](const testsupport::RecordedRequest&) {
      return json(200, QJsonObject{{"items", QJsonArray()}});
    });
  }

  static testsupport::ScriptedResponse json(int status, const QJsonObject& body) {
    return testsupport::ScriptedResponse::json(status, QJsonDocument(body));
  }

  // The token is checked before the device id, so a request lacking both gets 401, not 400. The
  // closing 404 has two uses: it answers unknown paths, and it tells route that both checks
  // passed.
  testsupport::ScriptedResponse refuse_or_404(const testsupport::RecordedRequest& r) const {
    if (r.header("authorization") != "Bearer " + kToken.toUtf8())
      return json(401, QJsonObject{{"error", "unauthorized"}});
    if (r.header("x-device-id") != device_->id.toUtf8())
      return json(400, QJsonObject{{"error", "missing_device_id"}});
    return json(404, QJsonObject{{"error", "not_found"}});
  }

  // A route under the prefix whose handler runs only for an authenticated request.
  void route(const QByteArray& method, const QString& path, testsupport::FakeHttpServer::Handler handler) {
    // The handler is captured by value because the server keeps this lambda long after route has
    // returned.
    server_.on(method, kPrefix + path, [this, handler](const testsupport::RecordedRequest& r) {
      const auto refusal = refuse_or_404(r);
      // Only the status of the check is compared here, so a scripted handler may still answer 404
      // itself.
      if (refusal.status != 404) return refusal;
      return handler(r);
    });
  }

  // Each call builds a new service over the same store and server, so a second one sees the queue
  // the first left behind.
  std::shared_ptr<CloudSyncService> make_service(int timeout_ms = 5000) {
    CloudSyncServiceParts parts;
    parts.store = store();
    parts.client = std::make_shared<WorkspaceCloudClient>(server_.origin(), kPrefix, timeout_ms);
    // Reads signed_in_ on every call, so a test can sign out after the service is built. It
    // captures the fixture, so the service must not ask for a token once the fixture is gone.
    parts.token_provider = [this]() -> std::optional<QJsonValue> {
      if (!signed_in_) return std::nullopt;
      return QJsonValue(QJsonObject{{"sessionToken", kToken}});
    };
    return std::make_shared<CloudSyncService>(std::move(parts));
  }

  // Forgets the requests made while enabling, so index 0 in pushed_mutations is the first push the
  // test itself causes. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  std::shared_ptr<CloudSyncService> enabled_service(int timeout_ms = 5000) {
    auto service = make_service(timeout_ms);
    EXPECT_TRUE(service->enable());
    server_.clear_requests();
    return service;
  }

  QString make_case(const QString& name, const QString& description = QString()) {
    Workspace w = Workspace::create(name, std::nullopt, QStringLiteral("legal"), description);
    WorkspaceRepository(store()).save(w);
    return w.workspace_id();
  }

  Deadline make_deadline(const QString& workspace_id, const QString& title) {
    return DeadlineRepository(store()).create(workspace_id, title, UtcTime::from_parts(2025, 4, 1, 9, 0, 0));
  }

  // The queue rows by status.
  int count_status(const QString& status) {
    return store().read([&](SQLite::Database& db) {
      SQLite::Statement st(db, "SELECT COUNT(*) FROM sync_queue WHERE status = ?");
      st.bind(1, status.toStdString());
      // COUNT(*) yields one row even when nothing matches, so an unknown status gives 0.
      st.executeStep();
      return st.getColumn(0).getInt();
    });
  }
  int count_rows() {
    return store().read(
        [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM sync_queue").getInt(); });
  }

  // Counts pushes from zero since the last clear_requests. An index past the last push gives an
  // empty array, just as a push without mutations would, so check the number of requests where
  // that difference matters.
  QJsonArray pushed_mutations(int index) {
    const auto pushes = server_.requests_to(kPrefix + "/sync/push");
    if (index >= static_cast<int>(pushes.size())) return {};
    return pushes[index].json().object().value("mutations").toArray();
  }

  testsupport::FakeHttpServer server_;
  bool signed_in_ = true;
};

}  // namespace sw::testing
