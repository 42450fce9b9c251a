/*
 * Tests the scripted HTTP server by sending it real requests over the loopback address with Qt's
 * network client. Answers are registered per method and path, fetch() sends one request and waits
 * for its end, and the server's record is then compared with what was sent. Later tests cover
 * threads, delays, withheld answers and dropped connections. The server has to answer while the
 * main thread is blocked, so those tests send from a worker thread or fire the delay by hand.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <thread>

#include "support/fake_http_server.h"

using testsupport::FakeHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

struct Reply {
  // Stays 0 when no HTTP status line arrived, as after an abort or a dropped connection.
  int status = 0;
  QByteArray body;
  QByteArray content_type;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// One blocking request through Qt's client, on whichever thread calls it.
Reply fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
            QList<QPair<QByteArray, QByteArray>> headers = {}, int timeout_ms = 5000) {
  // The manager belongs to the calling thread and lives for this one request, so fetch() also
  // works from a std::thread and shares no connection between calls.
  QNetworkAccessManager nam;
  QNetworkRequest request(url);
  for (const auto& [k, v] : headers) request.setRawHeader(k, v);
  QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // abort() also emits finished, so a timeout ends the loop below in the same way as a normal
  // answer. The loop is the timer's context object, so a timer that has not fired is dropped when
  // the loop is destroyed.
  QTimer::singleShot(timeout_ms, &loop, [&] { reply->abort(); });
  // If the request had already ended, its finished signal would be past and the loop would have
  // nothing left to end it.
  if (!reply->isFinished()) loop.exec();
  Reply out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An aborted reply is closed, and reading from a closed device only gives a warning.
  if (reply->isOpen()) out.body = reply->readAll();
  out.content_type = reply->rawHeader("Content-Type");
  out.error = reply->error();
  reply->deleteLater();
  return out;
}

}  // namespace

TEST(FakeHttpServer, RecordsRequestsAndPlaysScriptedAnswersInOrder) {
  FakeHttpServer server;
  // A port other than 0 shows that the server is listening.
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(server.url(QStringLiteral("x")).host(), QStringLiteral("127.0.0.1"));
  // Two answers for the same method and path form a queue: the first request gets 200, the second
  // 409.
  server.on("POST", QStringLiteral("/api/sync/push"), ScriptedResponse::json(200, QByteArray(R"({"n":1})")));
  server.on("POST", QStringLiteral("/api/sync/push"), ScriptedResponse::json(409, QByteArray(R"({"n":2})")));

  // The query string plays no part in finding the scripted answer; it is recorded apart from the
  // path.
  const Reply first = fetch("POST", server.url(QStringLiteral("/api/sync/push?since=5&q=a%20b")),
                            QByteArray(R"({"ops":[]})"),
                            {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, QByteArray(R"({"n":1})"));
  EXPECT_EQ(first.content_type, QByteArray("application/json"));
  EXPECT_EQ(fetch("POST", server.url(QStringLiteral("/api/sync/push")), "{}").status, 409);
  EXPECT_EQ(fetch("POST", server.url(QStringLiteral("/api/sync/push")), "{}").status, 409);  // the last repeats
  EXPECT_EQ(fetch("GET", server.url(QStringLiteral("/nothing"))).status, 404);

  const auto requests = server.requests();
  // The unanswered GET was recorded as well, so the three POSTs and it make four.
  ASSERT_EQ(requests.size(), 4u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, QByteArray("POST"));
  EXPECT_EQ(r.path, QStringLiteral("/api/sync/push"));
  EXPECT_EQ(r.query.queryItemValue(QStringLiteral("since")), QStringLiteral("5"));
  EXPECT_EQ(r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a b"));
  // Header names are looked up without regard to case, as HTTP requires.
  EXPECT_EQ(r.header("authorization"), QByteArray("Bearer t0k"));
  EXPECT_EQ(r.header("AUTHORIZATION"), QByteArray("Bearer t0k"));
  EXPECT_EQ(r.json().object().value(QStringLiteral("ops")).isArray(), true);
  EXPECT_EQ(server.requests_to(QStringLiteral("/api/sync/push")).size(), 3u);
  server.clear_requests();
  EXPECT_EQ(server.request_count(), 0);
}

TEST(FakeHttpServer, HandlerSeesTheRequestAndFallbackCoversTheRest) {
  FakeHttpServer server;
  // A function can take the place of a fixed answer; it builds the response from the recorded
  // request, here from the query and a client header.
  server.on("GET", QStringLiteral("/echo"), [](const RecordedRequest& r) {
    return ScriptedResponse::text(200, r.query.queryItemValue(QStringLiteral("v")).toUtf8())
        .with_header("X-Seen", r.header("x-client"));
  });
  server.set_fallback([](const RecordedRequest&) { return ScriptedResponse::json(503, QByteArray("{}")); });
  EXPECT_EQ(fetch("GET", server.url(QStringLiteral("/echo?v=42")), {}, {{"X-Client", "t"}}).body, QByteArray("42"));
  // The path is registered, but only for GET, so DELETE goes to the fallback and gets its 503 in
  // place of the usual 404.
  EXPECT_EQ(fetch("DELETE", server.url(QStringLiteral("/echo"))).status, 503);
}

TEST(FakeHttpServer, AnswersAClientThatBlocksAnotherThread) {
  FakeHttpServer server;
  server.on("GET", QStringLiteral("/status"), ScriptedResponse::json(200, QByteArray(R"({"ok":true})")));
  Reply reply;
  // The worker runs its own event loop inside fetch(), so the answer cannot depend on events
  // handled by the blocked main thread.
  std::thread worker([&] { reply = fetch("GET", server.url(QStringLiteral("/status"))); });
  worker.join();  // the main thread does not run its event loop meanwhile
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, QByteArray(R"({"ok":true})"));
}

TEST(FakeHttpServer, DelaysRunOnTheInjectedTimer) {
  FakeHttpServer server;
  // The scheduler may be called off the main thread while the loop below looks at the list, so
  // both sides take this lock.
  std::mutex mutex;
  std::vector<std::pair<int, std::function<void()>>> pending;
  // Replaces real waiting: the delay and the action that sends the answer are stored, and the test
  // decides when to run the action.
  server.set_delay_scheduler([&](int ms, std::function<void()> send) {
    std::lock_guard lock(mutex);
    pending.emplace_back(ms, std::move(send));
  });
  server.on("GET", QStringLiteral("/slow"), ScriptedResponse::text(200, "late").after_ms(60000));
  Reply reply;
  std::thread worker([&] { reply = fetch("GET", server.url(QStringLiteral("/slow"))); });
  // Waits up to 500 x 5 ms, or 2.5 seconds, which stays below the five-second timeout of fetch().
  // The lock is released before each sleep so that the scheduler can add its entry.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!pending.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, 60000);
    pending[0].second();  // the "minute" has passed
  }
  worker.join();
  EXPECT_EQ(reply.body, QByteArray("late"));
}

TEST(FakeHttpServer, HeldAnswerLetsTheClientTimeOutAndDroppedConnectionFails) {
  FakeHttpServer server;
  ScriptedResponse held = ScriptedResponse::text(200, "never");
  // The request is accepted and recorded, but its answer is kept back until release_held().
  held.hold = true;
  server.on("GET", QStringLiteral("/hang"), held);
  // The client gives up after 200 ms, and its own abort() is what produces the cancelled error
  // checked next.
  const Reply timed_out = fetch("GET", server.url(QStringLiteral("/hang")), {}, {}, 200);
  EXPECT_EQ(timed_out.error, QNetworkReply::OperationCanceledError);
  EXPECT_EQ(timed_out.status, 0);
  server.release_held();  // to a connection the client gave up on: no harm

  ScriptedResponse drop;
  drop.drop_connection = true;
  server.on("GET", QStringLiteral("/drop"), drop);
  const Reply dropped = fetch("GET", server.url(QStringLiteral("/drop")));
  EXPECT_NE(dropped.error, QNetworkReply::NoError);
  EXPECT_EQ(dropped.status, 0);
  // Qt's client retries an idempotent request once on a dropped connection.
  EXPECT_GE(server.requests_to(QStringLiteral("/drop")).size(), 1u);
}
