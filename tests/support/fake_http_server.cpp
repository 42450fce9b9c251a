/*
 * Runs an HTTP server on its own thread, answering from a script in State, which the test's
 * threads and the worker share under one mutex. Bytes from a socket gather in that connection's
 * buffer; pump takes one whole request from it, answer_for records it and picks the reply, and a
 * send closure delivers that reply at once, after a delay or on release_held. Sockets and conns_
 * are worked on in the worker's thread, so each send is queued to it. The constructor blocks until
 * listening has been tried, the destructor until the connections are closed.
 */
#include "fake_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace testsupport {

QByteArray RecordedRequest::header(const QByteArray& name) const {
  // parse_request stores names in lower case, so only the argument needs folding.
  const QByteArray key = name.toLower();
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return {};
}

// Tells a header sent with an empty value from one not sent, which header() cannot.
bool RecordedRequest::has_header(const QByteArray& name) const {
  const QByteArray key = name.toLower();
  for (const auto& h : headers)
    if (h.first == key) return true;
  return false;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray& body) {
  ScriptedResponse r;
  r.status = status;
  r.body = body;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  return r;
}

ScriptedResponse ScriptedResponse::json(int status, const QJsonDocument& doc) {
  return json(status, doc.toJson(QJsonDocument::Compact));
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body) {
  ScriptedResponse r;
  r.status = status;
  r.body = body;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
  return r;
}

ScriptedResponse& ScriptedResponse::with_header(const QByteArray& name, const QByteArray& value) {
  // Appends without replacing: a Content-Type added to a json() answer goes out as a second one.
  headers.append(qMakePair(name, value));
  return *this;
}

ScriptedResponse& ScriptedResponse::after_ms(int ms) {
  delay_ms = ms;
  return *this;
}

struct FakeHttpServer::State {
  struct Route {
    std::deque<ScriptedResponse> answers;
    Handler handler;
  };
  mutable std::mutex mutex;
  std::map<std::pair<QByteArray, QString>, Route> routes;
  Handler fallback;
  DelayScheduler scheduler;
  std::vector<RecordedRequest> requests;
  std::vector<std::function<void()>> held;
  quint16 port = 0;

  ScriptedResponse answer_for(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before an answer is chosen, so requests that end in 404 are counted too.
      requests.push_back(request);
      auto it = routes.find({request.method, request.path});
      if (it != routes.end()) {
        if (it->second.handler) {
          handler = it->second.handler;
        } else if (!it->second.answers.empty()) {
          ScriptedResponse r = it->second.answers.front();
          // With A and B queued, the first request gets A and pops it; B is then alone, stays, and
          // answers the rest.
          if (it->second.answers.size() > 1) it->second.answers.pop_front();
          return r;
        }
      } else {
        // Only for a method and path with no route entry at all.
        handler = fallback;
      }
    }
    // Called with the mutex released, so a handler may itself call on() or requests(), which lock
    // it. It runs on the server's thread, not the test's.
    if (handler) return handler(request);
    return ScriptedResponse::text(404, "not found");
  }
};

namespace {

QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// Parses one request from the front of buf; false while it is incomplete.
bool parse_request(QByteArray& buf, RecordedRequest& out) {
  // Until the whole request has arrived, buf and out stay untouched, so the caller can retry from
  // the start when more bytes come.
  const qsizetype head_end = buf.indexOf("\r\n\r\n");
  if (head_end < 0) return false;
  const QList<QByteArray> lines = buf.left(head_end).split('\n');
  if (lines.isEmpty()) return false;
  const QList<QByteArray> first = lines[0].trimmed().split(' ');
  RecordedRequest r;
  r.method = first.value(0);
  const QByteArray target = first.value(1);
  const qsizetype q = target.indexOf('?');
  // The query is cut off before decoding, so an encoded question mark stays in the path:
  // "/a%3Fb?c=1" gives path "/a?b" and raw_query "c=1".
  r.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
  if (q >= 0) {
    r.raw_query = QString::fromLatin1(target.mid(q + 1));
    r.query = QUrlQuery(r.raw_query);
  }
  // Without a Content-Length header the body counts as empty.
  qsizetype content_length = 0;
  bool chunked = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    r.headers.append(qMakePair(name, value));
    if (name == "content-length") content_length = value.toLongLong();
    if (name == "transfer-encoding" && value.toLower().contains("chunked")) chunked = true;
  }
  qsizetype pos = head_end + 4;
  if (chunked) {
    QByteArray body;
    for (;;) {
      const qsizetype eol = buf.indexOf("\r\n", pos);
      if (eol < 0) return false;
      bool ok = false;
      // The size is hexadecimal and anything after a semicolon is dropped: "1a;x=y" means 26
      // bytes.
      const qsizetype size = buf.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
      if (!ok) return false;
      pos = eol + 2;
      if (size == 0) {
        const qsizetype end = buf.indexOf("\r\n", pos);  // no trailers expected
        if (end < 0) return false;
        pos = end + 2;
        break;
      }
      // The extra 2 is the line break after the chunk's data. For "5\r\nhello\r\n0\r\n\r\n" pos,
      // counted from the body's start, goes 0, 3, 10, 13 and ends at 15.
      if (buf.size() < pos + size + 2) return false;
      body += buf.mid(pos, size);
      pos += size + 2;
    }
    r.body = body;
  } else {
    if (buf.size() < pos + content_length) return false;
    r.body = buf.mid(pos, content_length);
    pos += content_length;
  }
  // Removes just this request; bytes of a following one stay for the next pump.
  buf.remove(0, pos);
  out = std::move(r);
  return true;
}

QByteArray render(const ScriptedResponse& r, bool close) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : r.headers) {
    if (name.toLower() == "content-length") has_length = true;
    out += name + ": " + value + "\r\n";
  }
  // A keep-alive client needs the length to know where the body ends. A Content-Length set by the
  // test takes precedence.
  if (!has_length) out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
  out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  out += "\r\n";
  out += r.body;
  return out;
}

}  // namespace

class FakeHttpServer::Worker : public QObject {
 public:
  explicit Worker(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void start() {
    server_ = new QTcpServer(this);
    QObject::connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
    // Port 0 lets the system pick a free port. If listening fails, state_->port stays 0.
    if (server_->listen(QHostAddress::LocalHost, 0)) {
      std::lock_guard lock(state_->mutex);
      state_->port = server_->serverPort();
    }
  }

  void stop() {
    // abort() emits disconnected at once, whose handler edits conns_.
    std::map<QTcpSocket*, Conn> conns;
    conns.swap(conns_);
    for (auto& entry : conns) {
      QObject::disconnect(entry.first, nullptr, this, nullptr);
      entry.first->abort();
    }
    delete server_;
    server_ = nullptr;
  }

 private:
  struct Conn {
    QByteArray buffer;
    // True from taking a request until its reply is written, so one connection's requests are
    // answered one at a time, in order.
    bool busy = false;
  };

  void accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      // Pending sockets are children of the server; reparenting keeps them from being deleted
      // along with server_.
      socket->setParent(this);
      conns_[socket] = Conn{};
      QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        auto it = conns_.find(socket);
        if (it == conns_.end()) return;
        it->second.buffer += socket->readAll();
        pump(socket);
      });
      QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        conns_.erase(socket);
        // Deferred, because this runs inside the socket's own signal.
        socket->deleteLater();
      });
    }
  }

  // Takes at most one request. It is called when bytes arrive and again after each keep-alive
  // reply, to serve what was buffered meanwhile.
  void pump(QTcpSocket* socket) {
    auto it = conns_.find(socket);
    if (it == conns_.end() || it->second.busy) return;
    RecordedRequest request;
    if (!parse_request(it->second.buffer, request)) return;
    it->second.busy = true;
    const bool close = request.header("connection").toLower() == "close";
    const ScriptedResponse response = state_->answer_for(request);
    if (response.drop_connection) {
      // Erased before abort(), whose disconnected handler then finds no entry to remove.
      conns_.erase(socket);
      socket->abort();
      socket->deleteLater();
      return;
    }
    // A held or delayed reply can outlast its client; these pointers turn null when their object
    // is destroyed, and the send then does nothing.
    QPointer<QTcpSocket> guard(socket);
    QPointer<Worker> self(this);
    auto send = [self, guard, response, close] {
      if (!self) return;
      // Queued even when already on the worker's thread, so the write happens after pump has
      // returned and the pump call below does not nest.
      QMetaObject::invokeMethod(
          self.data(),
          [self, guard, response, close] {
            if (!self || !guard) return;
            guard->write(render(response, close));
            guard->flush();
            auto c = self->conns_.find(guard.data());
            if (c == self->conns_.end()) return;
            // Must be cleared before pump, which returns at once for a busy connection.
            c->second.busy = false;
            if (close) {
              // Closes only after the pending bytes are written, where abort() would discard them.
              guard->disconnectFromHost();
              return;
            }
            self->pump(guard.data());
          },
          Qt::QueuedConnection);
    };
    // Tested before the delay, so an answer with both set waits for release_held() alone.
    if (response.hold) {
      std::lock_guard lock(state_->mutex);
      state_->held.push_back(send);
      return;
    }
    if (response.delay_ms > 0) {
      DelayScheduler scheduler;
      {
        std::lock_guard lock(state_->mutex);
        // Copied so that it runs without the mutex; a scheduler may then call back into the
        // server.
        scheduler = state_->scheduler;
      }
      if (scheduler)
        scheduler(response.delay_ms, send);
      else
        QTimer::singleShot(response.delay_ms, this, send);
      return;
    }
    send();
  }

  std::shared_ptr<State> state_;
  QTcpServer* server_ = nullptr;
  std::map<QTcpSocket*, Conn> conns_;
};

FakeHttpServer::FakeHttpServer() : state_(std::make_shared<State>()) {
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("fake-http-server"));
  auto* worker = new Worker(state_);
  // The worker has no parent, as Qt refuses to move an object that has one.
  worker->moveToThread(thread);
  thread->start();
  // Needs the thread already running, or the wait would never end. Once it returns, port() has its
  // final value.
  QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::BlockingQueuedConnection);
  thread_ = thread;
  worker_ = worker;
}

FakeHttpServer::~FakeHttpServer() {
  // Sockets must be closed on their own thread while its event loop still runs; only then is the
  // thread ended and the worker deleted.
  QMetaObject::invokeMethod(worker_, [w = worker_] { w->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete worker_;
  delete thread_;
}

quint16 FakeHttpServer::port() const {
  std::lock_guard lock(state_->mutex);
  return state_->port;
}

QString FakeHttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QUrl FakeHttpServer::url(const QString& path_and_query) const {
  QString p = path_and_query;
  // "api" and "/api" give the same URL.
  if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
  return QUrl(origin() + p);
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, ScriptedResponse response) {
  std::lock_guard lock(state_->mutex);
  auto& route = state_->routes[{method.toUpper(), path}];
  // The latest kind of script wins: a fixed answer drops the route's handler, and a handler drops
  // the queued answers.
  route.handler = nullptr;
  route.answers.push_back(std::move(response));
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  auto& route = state_->routes[{method.toUpper(), path}];
  route.answers.clear();
  route.handler = std::move(handler);
}

void FakeHttpServer::set_fallback(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

void FakeHttpServer::set_delay_scheduler(DelayScheduler scheduler) {
  std::lock_guard lock(state_->mutex);
  state_->scheduler = std::move(scheduler);
}

void FakeHttpServer::release_held() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(state_->mutex);
    // Swapped out under the lock and sent after it, in the order held. Answers held later wait for
    // the next call.
    held.swap(state_->held);
  }
  for (auto& send : held) send();
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(const QString& path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : state_->requests)
    if (r.path == path) out.push_back(r);
  return out;
}

int FakeHttpServer::request_count() const {
  std::lock_guard lock(state_->mutex);
  return int(state_->requests.size());
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  // Forgets the records only; routes and held answers stay.
  state_->requests.clear();
}

bool FakeHttpServer::wait_for_requests(int count, int timeout_ms) const {
  QElapsedTimer timer;
  timer.start();
  // Counts everything recorded since the start or the last clear_requests(), not just arrivals
  // during the wait.
  while (request_count() < count) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
