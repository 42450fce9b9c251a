// Cloud sync of many deadlines and cases through the stand-in service on 127.0.0.1:
// switching sync on (the backfill that queues everything), pushing the outbox in
// batches of 100 until it is empty, and a second device pulling the whole log
// (pages of about 4 MB, followed through has_more), and the time 2,000 edits take to
// reach the second device. Sizes: 2,000 deadlines with 200 cases, and 20,000
// deadlines with 2,000 cases.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <cstdio>

#include "common.h"
#include "service/tolvan_service.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

namespace {

// Sends one request and blocks in a local event loop until the reply finishes. The HTTP status and
// network errors are not reported: the caller gets whatever body arrived, possibly empty. The
// reply is a child of manager and is freed with it on return, after the body has been copied out.
QByteArray post(const QString& url, const QByteArray& body, const QByteArray& type) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, type);
  QNetworkReply* reply = manager.post(request, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  return reply->readAll();
}

// Builds one sync client over its own store. Devices given the same token but different stores and
// device ids act as two machines of one account. The providers capture their strings by value, so
// they stay valid after this function returns.
std::shared_ptr<sw::CloudSyncService> device(const sw::LocalStore& store, const QString& origin,
                                             const QString& token, const QString& device_id) {
  sw::CloudSyncServiceParts parts;
  parts.store = store;
  parts.client =
      std::make_shared<sw::WorkspaceCloudClient>(origin, QString(tolvan_service::kWorkspacePrefix), 60000);
  parts.token_provider = [token] { return std::optional<QJsonValue>(QJsonValue(token)); };
  parts.device_id_provider = [device_id] { return std::optional<QString>(device_id); };
  return std::make_shared<sw::CloudSyncService>(std::move(parts));
}

// Runs one size from start to end: seed the office store, enable and push, pull into an empty
// laptop store, then carry edits across. The steps build on each other, so a failed enable or push
// ends the run for this size.
void run_size(const QString& root, const QString& origin, const QString& token, int deadlines, int cases) {
  const std::string tag = std::to_string(deadlines) + "_deadlines_" + std::to_string(cases) + "_cases";
  const sw::LocalStore office(root + QStringLiteral("/office-%1/workspace.db").arg(deadlines));
  const sw::LocalStore laptop(root + QStringLiteral("/laptop-%1/workspace.db").arg(deadlines));
  QStringList case_ids;
  // Seeding happens before any sync service exists for this store, so the backfill in enable() has
  // all of it to queue.
  office.write([&](SQLite::Database&) {
    const sw::WorkspaceRepository repository(office);
    for (int c = 0; c < cases; ++c) {
      sw::Workspace w = sw::Workspace::create(QStringLiteral("Case %1 of %2").arg(c).arg(deadlines));
      repository.save(w);
      case_ids << w.workspace_id();
    }
    const sw::DeadlineRepository deadline_repository(office);
    // Days stop at 28 so that every month is valid, February included: d = 13 gives 14 February.
    // 2,000 deadlines over 200 cases make ten for each case.
    for (int d = 0; d < deadlines; ++d)
      deadline_repository.create(case_ids[d % cases], QStringLiteral("Deadline %1").arg(d),
                                 UtcTime::from_parts(2026, 1 + d % 12, 1 + d % 28, 9, 0, 0));
  });

  auto sender = device(office, origin, token, QStringLiteral("office-%1").arg(deadlines));
  bench::Stopwatch watch;
  if (!sender->enable()) {
    std::fprintf(stderr, "enable failed\n");
    return;
  }
  bench::figure("enable_and_backfill_" + tag, watch.ms(), "ms");
  bench::figure("queued_rows_" + tag, sender->pending_count(), "rows");

  watch.restart();
  int batches = 0;
  // The cap ends the loop if pushes keep succeeding without emptying the outbox. 20,000 deadlines
  // in batches of 100 need about 200 rounds, far below it.
  while (sender->pending_count() > 0 && batches < 10000) {
    const QJsonObject r = sender->push_pending();
    // Only an explicit false counts as failure; a result without "ok" is taken as a pushed batch.
    if (r.contains("ok") && !r.value("ok").toBool()) {
      std::fprintf(stderr, "push failed: %s\n", QJsonDocument(r).toJson().constData());
      return;
    }
    ++batches;
  }
  const double push_ms = watch.ms();
  bench::figure("push_all_" + tag, push_ms, "ms");
  bench::figure("push_batches_" + tag, batches, "batches");
  // The divisor is at least 1 for the case where nothing was queued and no batch ran.
  bench::figure("push_per_batch_" + tag, push_ms / std::max(1, batches), "ms");

  auto receiver = device(laptop, origin, token, QStringLiteral("laptop-%1").arg(deadlines));
  receiver->enable();
  // Restarted after enable(), so the figure holds the pull alone.
  watch.restart();
  const QJsonObject pulled = receiver->pull_changes();
  bench::figure("pull_all_" + tag, watch.ms(), "ms");
  bench::figure("pull_pages_" + tag, pulled.value("pages").toInt(), "pages");
  bench::figure("pull_applied_" + tag, pulled.value("applied").toInt(), "deadlines");

  // 2,000 edits made on one device, until the other device holds them: one run on
  // each, as the scheduler would start them (the outbox drains in one run).
  const sw::DeadlineRepository edited_repository(office);
  const QList<sw::Deadline> all = edited_repository.list_all();
  // At the smaller size this is every deadline; at the larger one it is a tenth of them.
  const int edits = std::min<int>(2000, int(all.size()));
  // The changed row and its outbox entry are written within the same write call. The edits are
  // prepared before the clock restarts and are not part of the figure.
  office.write([&](SQLite::Database&) {
    for (int i = 0; i < edits; ++i) {
      sw::Deadline d = all[i];
      d.title += QStringLiteral(" (edited)");
      edited_repository.save(d);
      sender->queue_deadline_upsert(d, std::nullopt, std::nullopt);
    }
  });
  watch.restart();
  // The sender must run first: the receiver can only pull what has already reached the service.
  sender->sync_now();
  receiver->sync_now();
  bench::figure("edits_reach_second_device_" + tag, watch.ms(), "ms");
  int arrived = 0;
  // No seeded title ends in this suffix, so the count is exactly the edits that came through, to
  // be compared with edits.
  for (const sw::Deadline& d : sw::DeadlineRepository(laptop).list_all())
    if (d.title.endsWith(QStringLiteral(" (edited)"))) ++arrived;
  bench::figure("edits_arrived_" + tag, arrived, "deadlines");
  bench::figure("peak_rss_after_" + tag, bench::peak_rss_mib(), "MiB");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Declared before the service, so it is destroyed after it and the data folder outlives its
  // user.
  QTemporaryDir dir(QStringLiteral("/tmp/tolvan-sync-bench-XXXXXX"));
  tolvan_service::ServiceConfig config;
  config.data_dir = dir.path() + QStringLiteral("/service");
  // Port 0 lets the system choose a free port, which is why the origin is read only after start().
  config.port = 0;
  config.pbkdf2_iterations = 1000;
  tolvan_service::TolvanService service(config);
  service.start();
  const QString origin = service.origin();
  // One account per size, so each pull reads only its own log.
  auto sign_in = [&](const QByteArray& email) {
    // The address is pasted unescaped into both a form body and JSON, so it must need no escaping
    // in either. The registration reply is ignored; a failed login shows up as an empty token,
    // which is checked below.
    post(origin + "/register", "email=" + email + "&password=bench-password-1",
         "application/x-www-form-urlencoded");
    return QJsonDocument::fromJson(
               post(origin + "/api/auth/login",
                    R"({"email":")" + email + R"(","password":"bench-password-1","device_id":"b"})",
                    "application/json"))
        .object()
        .value("sessionToken")
        .toString();
  };
  const QString small = sign_in("small@example.com");
  const QString large = sign_in("large@example.com");
  if (small.isEmpty() || large.isEmpty()) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }
  // The smaller size goes first because peak memory belongs to the whole process, service
  // included, and never falls again.
  run_size(dir.path(), origin, small, 2000, 200);
  run_size(dir.path(), origin, large, 20000, 2000);
  return 0;
}
