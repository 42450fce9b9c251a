#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests of the
// network clients. It runs on a thread of its own, so a client may block any
// thread while it waits; it records every request and plays scripted answers
// chosen by method and path. Unscripted requests get 404.
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  QByteArray method;
  QString path;       // decoded, without the query
  QString raw_query;  // as sent, without "?"
  QUrlQuery query;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in order
  QByteArray body;

  // The first header of that name (any case), or empty.
  QByteArray header(const QByteArray& name) const;
  bool has_header(const QByteArray& name) const;
  QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

struct ScriptedResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  int delay_ms = 0;             // sent after this delay (see set_delay_scheduler)
  bool hold = false;            // not sent until release_held() (time-out tests)
  bool drop_connection = false; // the connection closes without an answer

  static ScriptedResponse json(int status, const QByteArray& body);
  static ScriptedResponse json(int status, const QJsonDocument& doc);
  static ScriptedResponse text(int status, const QByteArray& body);
  ScriptedResponse& with_header(const QByteArray& name, const QByteArray& value);
  ScriptedResponse& after_ms(int ms);
};

class FakeHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;
  // Runs a delayed send: call send() once the delay has passed, from any thread.
  using DelayScheduler = std::function<void(int delay_ms, std::function<void()> send)>;

  FakeHttpServer();  // listens at once; check port() != 0
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  quint16 port() const;
  QString origin() const;                     // "http://127.0.0.1:PORT"
  QUrl url(const QString& path_and_query = QStringLiteral("/")) const;

  // Answers for method + path ("GET", "/api/items"). Several answers for one
  // route play in order, the last one repeating. A handler decides per request.
  void on(const QByteArray& method, const QString& path, ScriptedResponse response);
  void on(const QByteArray& method, const QString& path, Handler handler);
  // The answer for every unscripted request (404 by default).
  void set_fallback(Handler handler);
  // Replaces the real timer that delays answers (a test can then fire them itself).
  void set_delay_scheduler(DelayScheduler scheduler);
  // Sends every held answer now.
  void release_held();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const QString& path) const;
  int request_count() const;
  void clear_requests();
  // Waits (running the caller's event loop) until count requests have arrived.
  bool wait_for_requests(int count, int timeout_ms = 5000) const;

 private:
  struct State;
  class Worker;
  std::shared_ptr<State> state_;
  QThread* thread_ = nullptr;
  Worker* worker_ = nullptr;
};

}  // namespace testsupport
