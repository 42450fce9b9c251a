// The local service while other local addresses press on it: how many of an
// honest client's sign-ins and plain status requests are served when sign-ins to
// made-up e-mails come from 64 loopback addresses at once (a new connection for
// each, and then one keep-alive connection per address that sends the next as soon
// as the last is answered), and how many status requests when two addresses (and
// then one) hold connections open with uploads that trickle in. The honest client
// uses its own address, 127.0.0.2. Loopback only (127.0.0.0/8); every loop ends by
// itself: the pressing clients stop once the honest one is done, and each request
// waits at most its time limit.
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common.h"
#include "service/tolvan_service.h"

namespace {

struct Answer {
  int status = 0;
  QByteArray body;  // with `whole`
};

// One request on a connection of its own, bound to `from`, answered within `limit_ms`.
Answer request_once(quint16 port, const QHostAddress& from, const QByteArray& method, const QByteArray& path,
                    const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers, int limit_ms,
                    bool whole = false) {
  bench::Stopwatch watch;
  QTcpSocket socket;
  socket.bind(from);
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(limit_ms)) return {};
  QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (!body.isEmpty() || method == "POST")
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "\r\n" + body;
  socket.write(out);
  socket.flush();
  QByteArray buffer;
  while (buffer.indexOf("\r\n\r\n") < 0) {
    const int left = limit_ms - static_cast<int>(watch.ms());
    if (left <= 0 || !socket.waitForReadyRead(left)) return {};
    buffer += socket.readAll();
  }
  Answer a{buffer.mid(9, 3).toInt(), {}};
  if (whole) {
    // The answer closes the connection: its body is what came until then.
    while (socket.state() == QAbstractSocket::ConnectedState && watch.ms() < limit_ms &&
           socket.waitForReadyRead(std::max(1, limit_ms - static_cast<int>(watch.ms()))))
      buffer += socket.readAll();
    buffer += socket.readAll();
    a.body = buffer.mid(buffer.indexOf("\r\n\r\n") + 4);
  }
  return a;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QHostAddress loopback(int n) {
  return QHostAddress(QStringLiteral("127.0.%1.%2").arg(n / 250).arg(2 + n % 250));
}

// Runs `work` on a thread of its own while this thread's event loop serves the service.
void serve_while(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(2);
  loop.exec();
  worker.join();
}

// Threads that press on the service until `stop`, each with its own loop body.
class Pressers {
 public:
  ~Pressers() { join(); }
  void add(std::function<void(const std::atomic<bool>&)> body) {
    threads_.emplace_back([this, body = std::move(body)] { body(stop_); });
  }
  void join() {
    stop_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Sockets of one address that each send a request head announcing a large body
// and then one byte of it at a time; a socket that is closed opens again.
void trickle_uploads(quint16 port, const QHostAddress& from, int sockets, const std::atomic<bool>& stop) {
  std::vector<std::unique_ptr<QTcpSocket>> held(sockets);
  while (!stop) {
    for (auto& s : held) {
      if (stop) break;
      if (!s || s->state() != QAbstractSocket::ConnectedState) {
        s = std::make_unique<QTcpSocket>();
        s->bind(from);
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!s->waitForConnected(1000)) continue;
        s->write(
            "POST /api/analytics/events HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 1000000\r\n\r\n");
      }
      s->write("[");
      s->flush();
      s->readAll();
    }
    QThread::msleep(200);
  }
}

// Takes one whole answer off the front of the buffer: its status, or 0 when it
// has not all come yet.
int take_answer(QByteArray& buffer) {
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) return 0;
  qint64 length = 0;
  for (const QByteArray& line : buffer.left(end).split('\n')) {
    const QByteArray l = line.trimmed().toLower();
    if (l.startsWith("content-length:")) length = l.mid(15).trimmed().toLongLong();
  }
  if (buffer.size() < end + 4 + length) return 0;
  const int status = buffer.mid(9, 3).toInt();
  buffer.remove(0, end + 4 + length);
  return status;
}

// One keep-alive connection of one address that sends a sign-in to a made-up
// e-mail as soon as the last is answered; a closed connection opens again.
void keep_alive_sign_ins(quint16 port, const QHostAddress& from, int index, const std::atomic<bool>& stop) {
  std::unique_ptr<QTcpSocket> s;
  QByteArray buffer;
  for (int n = 0; !stop; ++n) {
    if (!s || s->state() != QAbstractSocket::ConnectedState) {
      s = std::make_unique<QTcpSocket>();
      buffer.clear();
      s->bind(from);
      s->connectToHost(QStringLiteral("127.0.0.1"), port);
      if (!s->waitForConnected(1000)) continue;
    }
    const QByteArray body = json(
        {{"email", QStringLiteral("nobody-%1-%2@example.com").arg(index).arg(n)}, {"password", "guess"}});
    s->write(
        "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    s->flush();
    bench::Stopwatch watch;
    while (!stop && watch.ms() < 60000 && take_answer(buffer) == 0) {
      if (!s->waitForReadyRead(100) && s->state() != QAbstractSocket::ConnectedState) break;
      buffer += s->readAll();
    }
  }
}

struct Served {
  int served = 0;
  int asked = 0;
  int busy = 0;       // answered 503
  int no_answer = 0;  // none within the time limit
  double worst_ms = 0;
};

Served honest_requests(int count, int threads, const std::function<Answer()>& ask) {
  Served out;
  std::mutex mutex;
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      while (next.fetch_add(1) < count) {
        bench::Stopwatch watch;
        const Answer a = ask();
        std::lock_guard lock(mutex);
        ++out.asked;
        if (a.status == 200) ++out.served;
        if (a.status == 503) ++out.busy;
        if (a.status == 0) ++out.no_answer;
        out.worst_ms = std::max(out.worst_ms, watch.ms());
      }
    });
  for (auto& w : workers) w.join();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QStringLiteral("/tmp/tolvan-service-addresses-XXXXXX"));
  tolvan_service::ServiceConfig config;
  config.data_dir = dir.path() + QStringLiteral("/service");
  config.port = 0;
  // The real cost of a password check and the real allowances.
  config.pbkdf2_iterations = tolvan_service::kDefaultPbkdf2Iterations;
  tolvan_service::TolvanService service(config);
  service.start();
  const quint16 port = service.port();
  const QHostAddress honest(QStringLiteral("127.0.0.2"));
  // The desktop's sign-in waits three times its usual 10 s; a status request 10 s.
  constexpr int kSignInLimitMs = 30000;
  constexpr int kStatusLimitMs = 10000;

  QString token;
  serve_while([&] {
    request_once(port, honest, "POST", "/register", "email=honest@example.com&password=honest-password-1",
                 {{"Content-Type", "application/x-www-form-urlencoded"}}, kSignInLimitMs);
    const Answer login =
        request_once(port, honest, "POST", "/api/auth/login",
                     json({{"email", "honest@example.com"}, {"password", "honest-password-1"}}),
                     {{"Content-Type", "application/json"}}, kSignInLimitMs, true);
    token = QJsonDocument::fromJson(login.body).object().value("sessionToken").toString();
    if (token.isEmpty()) return;
    request_once(port, honest, "POST", "/api/v1/workspace/devices/register",
                 json({{"device_id", "honest-device"}, {"platform", "Linux"}}),
                 {{"Content-Type", "application/json"},
                  {"Authorization", "Bearer " + token.toLatin1()},
                  {"X-Device-Id", "honest-device"}},
                 kSignInLimitMs);
  });
  if (token.isEmpty()) {
    std::fprintf(stderr, "the honest account could not sign in\n");
    return 1;
  }
  const QList<QPair<QByteArray, QByteArray>> status_headers{{"Authorization", "Bearer " + token.toLatin1()},
                                                            {"X-Device-Id", "honest-device"}};
  auto status = [&] {
    return request_once(port, honest, "GET", "/api/v1/workspace/sync/status", {}, status_headers,
                        kStatusLimitMs);
  };

  const auto sign_in = [&] {
    return request_once(port, honest, "POST", "/api/auth/login",
                        json({{"email", "honest@example.com"}, {"password", "honest-password-1"}}),
                        {{"Content-Type", "application/json"}}, kSignInLimitMs);
  };

  // Sign-ins to made-up e-mails from 64 addresses, while the honest client signs
  // in 20 times and asks for its status 20 times, one after the other: first with
  // a new connection for each made-up sign-in (two at once per address), then
  // with one keep-alive connection per address.
  for (const bool keep_alive : {false, true}) {
    Pressers pressers;
    for (int a = 0; a < 64; ++a) {
      const QHostAddress from = loopback(100 + a);
      if (keep_alive) {
        pressers.add(
            [&, a, from](const std::atomic<bool>& stop) { keep_alive_sign_ins(port, from, a, stop); });
        continue;
      }
      for (int c = 0; c < 2; ++c)
        pressers.add([&, a, c, from](const std::atomic<bool>& stop) {
          for (int n = 0; !stop; ++n)
            request_once(port, from, "POST", "/api/auth/login",
                         json({{"email", QStringLiteral("nobody-%1-%2-%3@example.com").arg(a).arg(c).arg(n)},
                               {"password", "guess"}}),
                         {{"Content-Type", "application/json"}}, 60000);
        });
    }
    Served signed_in, asked;
    serve_while([&] {
      QThread::msleep(1000);
      signed_in = honest_requests(20, 1, sign_in);
      asked = honest_requests(20, 1, status);
      pressers.join();
    });
    const std::string attack = std::string("during_made_up_sign_ins_from_64_addresses") +
                               (keep_alive ? "_over_keep_alive_connections" : "");
    for (const auto& [what, served] :
         {std::pair{std::string("sign_in"), signed_in}, std::pair{std::string("status"), asked}}) {
      bench::figure(what + "_served_of_20_" + attack, served.served, "requests");
      bench::figure(what + "_answered_503_" + attack, served.busy, "requests");
      bench::figure(what + "_unanswered_in_time_" + attack, served.no_answer, "requests");
      bench::figure(what + "_slowest_" + attack, served.worst_ms, "ms");
    }
  }

  // Trickling uploads from two addresses (and then from one), 40 connections each,
  // while the honest client asks for its status 150 times, a new connection each.
  for (const int addresses : {2, 1}) {
    Pressers pressers;
    for (int a = 0; a < addresses; ++a)
      pressers.add(
          [&, a](const std::atomic<bool>& stop) { trickle_uploads(port, loopback(400 + a), 40, stop); });
    Served asked;
    serve_while([&] {
      QThread::msleep(1500);
      asked = honest_requests(150, 5, status);
      pressers.join();
    });
    const std::string name = "status_served_of_150_during_slow_uploads_from_" + std::to_string(addresses) +
                             (addresses == 1 ? "_address" : "_addresses");
    bench::figure(name, asked.served, "requests");
    bench::figure(name + "_slowest", asked.worst_ms, "ms");
  }
  bench::figure("peak_rss", bench::peak_rss_mib(), "MiB");
  return 0;
}
