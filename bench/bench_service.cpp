// The local service under load on 127.0.0.1: requests per second and p50/p99
// of push, pull and sign-in with 20 concurrent clients, how much a burst of
// wrong sign-ins slows a cheap status request, and a mix of status, pull and
// push at 50 clients with 0 % and with 5 % sign-ins, status requests from 50
// and from 200 clients that each open a new connection for every request
// (more clients than places), and one page of the open-deadline list for
// accounts of several sizes. Bounded: a few thousand requests, each waiting at
// most a minute.
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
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

constexpr int kClients = 20;
// Accounts are created for this many clients and the tokens vector has this size. It must stay at
// or above kClients, because the 20-client runs index the same tokens by client number.
constexpr int kMixedClients = 50;
// At 5 % each client signs in on every 20th request, so 40 requests give exactly two sign-ins per
// client: 100 of 2000.
constexpr int kMixedRequestsPerClient = 40;

// A status of 0 means that no usable answer came: the connect failed, a read timed out, or the
// connection ended early. Callers test for it before they look at the code itself.
struct Answer {
  int status = 0;
  QByteArray body;
};

// A keep-alive client with blocking reads; one per client thread.
class Client {
 public:
  // The address to connect from: 50 clients would pass one address's cap.
  explicit Client(quint16 port, const QHostAddress& from = {}) : port_(port), from_(from) {}

  // Sends one request and blocks until its answer is in. A kept connection may have been closed by
  // the other end since the last use, so an attempt without an answer drops the socket and the
  // next one sends the whole request again on a new connection. A failed connect is not retried.
  // Pass attempts = 1 when a lost connection has to show up in the result.
  Answer request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                 const QList<QPair<QByteArray, QByteArray>>& headers = {}, int attempts = 2) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (socket_.state() != QAbstractSocket::ConnectedState) {
        // Brings the socket back to the unconnected state, which bind and connectToHost need,
        // whatever state the last attempt left it in.
        socket_.abort();
        // Binding before connecting fixes the source address; the port is left for the system to
        // choose. A null address skips this, and the system then picks the source address too.
        if (!from_.isNull()) socket_.bind(from_);
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port_);
        if (!socket_.waitForConnected(10000)) return {};
      }
      QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
      // A POST states its length even when the body is empty, so the receiver knows that no body
      // follows.
      if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
      out += "\r\n" + body;
      socket_.write(out);
      socket_.flush();
      Answer a = read_answer();
      if (a.status != 0) return a;
      socket_.abort();
    }
    return {};
  }

 private:
  // Reads in two stages, first up to the blank line that ends the head, then as many body bytes as
  // the head announced. The 60-second limit applies to each wait for more data, not to the answer
  // as a whole.
  Answer read_answer() {
    QByteArray buffer;
    qsizetype head_end = -1;
    while ((head_end = buffer.indexOf("\r\n\r\n")) < 0) {
      if (!socket_.waitForReadyRead(60000)) return {};
      buffer += socket_.readAll();
    }
    Answer a;
    // In "HTTP/1.1 200 OK" the code starts at offset 9, after the eight-character version and a
    // space. Text that is not a number turns into 0, which request() takes as no answer.
    a.status = buffer.mid(9, 3).toInt();
    qint64 length = 0;
    bool close = false;
    // Splitting at the newline leaves a carriage return on each line, which trimmed() removes.
    // Lower-casing makes the header names match in any case. Without a Content-Length the body
    // stays empty.
    for (const QByteArray& line : buffer.left(head_end).split('\n')) {
      const QByteArray l = line.trimmed().toLower();
      if (l.startsWith("content-length:")) length = l.mid(15).trimmed().toLongLong();
      if (l == "connection: close") close = true;
    }
    // The four bytes are the blank line itself. What remains is the part of the body that arrived
    // together with the head.
    buffer.remove(0, head_end + 4);
    while (buffer.size() < length) {
      if (!socket_.waitForReadyRead(60000)) return {};
      buffer += socket_.readAll();
    }
    a.body = buffer.left(length);
    // Dropping the socket here makes the next request() reconnect at once instead of spending an
    // attempt on a connection the service has said it will close.
    if (close) socket_.abort();
    return a;
  }

  quint16 port_;
  QHostAddress from_;
  QTcpSocket socket_;
};

// Client c connects from 127.0.0.2, .3, ...: 25 clients to an address.
QHostAddress client_address(int c) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + c / 25)); }

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// An empty token or device leaves its header out, so the same helper serves sign-in, which has
// neither yet.
QList<QPair<QByteArray, QByteArray>> json_headers(const QString& token = {}, const QString& device = {}) {
  QList<QPair<QByteArray, QByteArray>> h{{"Content-Type", "application/json"}};
  if (!token.isEmpty()) h.append({"Authorization", "Bearer " + token.toLatin1()});
  if (!device.isEmpty()) h.append({"X-Device-Id", device.toUtf8()});
  return h;
}

// Takes the sample nearest to the wanted rank, without interpolation; the vector comes by value
// because it gets sorted. With 20 samples p50 is index 0.5 * 19 + 0.5 = 10, and p99 is 19.31 cut
// to 19, the slowest one. With 500 samples p99 is index 494. No samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// Runs fn(client_index, client) on kClients threads at once while the service's
// thread keeps serving; returns every request's latency in ms and the wall time.
struct Run {
  // One entry per step, failed ones included, grouped by thread in the order the threads finished.
  // A step that sends several requests counts once.
  std::vector<double> latencies;
  double wall_ms = 0;
  int failures = 0;
};

// Starts one thread per client, each with its own Client, and runs step(client, iteration,
// connection) per_client times on it. A step returns false to count as a failure. It runs on many
// threads at once, so whatever it shares with other clients needs a lock or a slot of its own.
Run run_clients(quint16 port, int clients, int per_client,
                const std::function<bool(int, int, Client&)>& step) {
  Run run;
  std::mutex mutex;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  bench::Stopwatch wall;
  for (int c = 0; c < clients; ++c) {
    // The client number is captured by value because the loop changes it while threads are
    // starting. The rest is captured by reference, which holds because all threads are joined
    // before this function returns.
    threads.emplace_back([&, c] {
      // Built inside the thread so that the socket belongs to the thread that uses it, as Qt
      // requires.
      Client client(port, client_address(c));
      std::vector<double> mine;
      int failures = 0;
      for (int i = 0; i < per_client; ++i) {
        bench::Stopwatch watch;
        if (!step(c, i, client)) ++failures;
        mine.push_back(watch.ms());
      }
      // Results are gathered locally and merged once at the end, so the threads do not contend for
      // the lock while they are being timed.
      std::lock_guard lock(mutex);
      run.latencies.insert(run.latencies.end(), mine.begin(), mine.end());
      run.failures += failures;
      ++done;
    });
  }
  // The service answers on this thread's event loop.
  QEventLoop loop;
  // The workers only raise a counter; this timer looks at it every 2 ms on the thread that runs
  // the loop. The wall time can therefore include a couple of milliseconds after the last answer.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done == clients) loop.quit();
  });
  poll.start(2);
  loop.exec();
  // Joining comes after the loop has seen every thread finish its requests. Joining earlier would
  // block the thread that answers them, and the clients would wait until their reads timed out.
  for (auto& t : threads) t.join();
  run.wall_ms = wall.ms();
  return run;
}

// The rate is steps divided by wall time, with failed steps counted in, so read it together with
// the failures figure, which is printed only when there were some.
void report(const std::string& name, const Run& run) {
  bench::figure(name + "_requests_per_second", run.latencies.size() / (run.wall_ms / 1000.0), "req/s");
  bench::figure(name + "_p50", percentile(run.latencies, 0.50), "ms");
  bench::figure(name + "_p99", percentile(run.latencies, 0.99), "ms");
  if (run.failures) bench::figure(name + "_failures", run.failures, "requests");
}

// Clients that ask for their status for a fixed time, with a new connection
// for every request or keeping theirs, and reconnect at once when refused or
// reset.
struct Storm {
  int served = 0;
  int refused = 0;  // answered, but not 200
  int reset = 0;    // no answer at all
  double wall_ms = 0;
};

// The threads stop by time and not by count. The clock is checked only between requests, so the
// last one may run past run_ms; rates should use the measured wall_ms. The tokens vector must not
// be empty, since its size is the divisor when owners are chosen.
Storm reconnect_storm(quint16 port, int clients, bool keep_alive, int run_ms,
                      const std::vector<QString>& tokens) {
  Storm storm;
  std::mutex mutex;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  bench::Stopwatch wall;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      // Clients share accounts when there are more of them than tokens: with 50 tokens, client 137
      // uses token 37 and device dev-37, the pair registered together during set-up.
      const int owner = c % static_cast<int>(tokens.size());
      QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + tokens[owner].toLatin1()},
                                                   {"X-Device-Id", "dev-" + QByteArray::number(owner)}};
      if (!keep_alive) headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
      int served = 0, refused = 0, reset = 0;
      bench::Stopwatch mine;
      auto kept = std::make_unique<Client>(port, client_address(c));
      while (mine.ms() < run_ms) {
        // Replacing the object destroys the previous socket, so every request starts with a fresh
        // connect.
        if (!keep_alive) kept = std::make_unique<Client>(port, client_address(c));
        // A single attempt, because a silent retry would hide the lost connections that the reset
        // count is there to show.
        const Answer a = kept->request("GET", "/api/v1/workspace/sync/status", {}, headers, 1);
        if (a.status == 200)
          ++served;
        else if (a.status != 0)
          ++refused;
        else
          ++reset;
      }
      std::lock_guard lock(mutex);
      storm.served += served;
      storm.refused += refused;
      storm.reset += reset;
      ++done;
    });
  }
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done == clients) loop.quit();
  });
  poll.start(2);
  loop.exec();
  for (auto& t : threads) t.join();
  storm.wall_ms = wall.ms();
  return storm;
}

// The id serves as both mutation id and entity id, so every distinct id stands for a deadline of
// its own. The 512-character notes give each entry some weight.
QJsonObject deadline_mutation(const QString& id, int n) {
  const QJsonObject payload{{"title", QStringLiteral("Deadline %1").arg(n)},
                            {"due_at", "2026-05-01T09:00:00+00:00"},
                            {"notes", QString(512, QLatin1Char('x'))}};
  return {{"mutation_id", id}, {"entity_type", "deadline"}, {"entity_id", id}, {"operation", "upsert"},
          {"version", 1},      {"payload", payload}};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Declared before the service, so it is destroyed after it: the data directory is removed only
  // once the service object is gone.
  QTemporaryDir dir(QStringLiteral("/tmp/tolvan-service-bench-XXXXXX"));
  tolvan_service::ServiceConfig config;
  config.data_dir = dir.path() + QStringLiteral("/service");
  // Port 0 names no fixed port; the one to connect to is read from port() after start().
  config.port = 0;
  // The real cost of a password check: sign-in is the slow request.
  config.pbkdf2_iterations = tolvan_service::kDefaultPbkdf2Iterations;
  // Twenty clients on one address sign in at once here; the per-address allowance would refuse most.
  config.sign_in_burst = 1000;
  tolvan_service::TolvanService service(config);
  service.start();
  const quint16 port = service.port();

  // Accounts, sessions and devices, one per client.
  std::vector<QString> tokens(kMixedClients);
  // Each client fills only its own element of tokens, which is already at full size, so no lock is
  // needed. The three requests build on each other: the account must exist before the sign-in, and
  // the device registration needs the token from it. Only the last status decides success.
  Run setup = run_clients(port, kMixedClients, 1, [&](int c, int, Client& client) {
    const QByteArray email = "user" + QByteArray::number(c) + "@example.com";
    client.request("POST", "/register", "email=" + email + "&password=password-" + QByteArray::number(c),
                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    const Answer login = client.request(
        "POST", "/api/auth/login",
        json({{"email", QString::fromLatin1(email)}, {"password", "password-" + QString::number(c)}}),
        json_headers());
    tokens[c] = QJsonDocument::fromJson(login.body).object().value("sessionToken").toString();
    const QString device = QStringLiteral("dev-%1").arg(c);
    return client
               .request("POST", "/api/v1/workspace/devices/register",
                        json({{"device_id", device}, {"platform", "Linux"}}), json_headers(tokens[c], device))
               .status == 200;
  });
  // The later runs depend on these tokens and devices, so figures taken after a failed set-up
  // would mean nothing.
  if (setup.failures) {
    std::fprintf(stderr, "set-up failed for %d clients\n", setup.failures);
    return 1;
  }

  // With ten mutations per push, each of the 20 accounts is sent 250 deadlines, the same number as
  // the limit in the pull run below. Change the two together.
  constexpr int kPushes = 25;
  const Run push = run_clients(port, kClients, kPushes, [&](int c, int i, Client& client) {
    QJsonArray mutations;
    // The id joins client, push and position, for example m-3-7-9, so no deadline is sent twice
    // under one id.
    for (int m = 0; m < 10; ++m)
      mutations.append(deadline_mutation(QStringLiteral("m-%1-%2-%3").arg(c).arg(i).arg(m), m));
    return client
               .request("POST", "/api/v1/workspace/sync/push", json({{"mutations", mutations}}),
                        json_headers(tokens[c], QStringLiteral("dev-%1").arg(c)))
               .status == 200;
  });
  report("push_20_clients", push);

  // Has to follow the push run, which supplies the data. Starting from cursor 0 each time makes
  // every pull ask for the same page again.
  const Run pull = run_clients(port, kClients, 10, [&](int c, int, Client& client) {
    return client
               .request("GET", "/api/v1/workspace/sync/pull?since_cursor=0&limit=250", {},
                        json_headers(tokens[c], QStringLiteral("dev-%1").arg(c)))
               .status == 200;
  });
  report("pull_20_clients", pull);

  // Two sign-ins per client make 40 samples, so the p99 here is simply the slowest one.
  const Run sign_in = run_clients(port, kClients, 2, [&](int c, int, Client& client) {
    const QByteArray email = "user" + QByteArray::number(c) + "@example.com";
    return client
               .request("POST", "/api/auth/login",
                        json({{"email", QString::fromLatin1(email)},
                              {"password", "password-" + QString::number(c)}}),
                        json_headers())
               .status == 200;
  });
  report("sign_in_20_clients", sign_in);

  // A cheap status request alone, then while eight wrong sign-ins run.
  auto status_step = [&](int, int, Client& client) {
    return client
               .request("GET", "/api/v1/workspace/sync/status", {},
                        json_headers(tokens[0], QStringLiteral("dev-0")))
               .status == 200;
  };
  // Measured before the wrong sign-ins start, as the baseline for the slowdown ratio printed at
  // the end.
  const Run idle = run_clients(port, 1, 20, status_step);
  std::atomic<bool> stop{false};
  std::vector<std::thread> attackers;
  for (int a = 0; a < 8; ++a)
    attackers.emplace_back([&, a] {
      // No source address is given, so these connections do not use the addresses that
      // client_address() hands out. The answers are ignored; only the work they cause matters.
      Client client(port);
      while (!stop)
        client.request("POST", "/api/auth/login",
                       json({{"email", QStringLiteral("user%1@example.com").arg(a)}, {"password", "wrong"}}),
                       json_headers());
    });
  // Gives the eight threads time to connect and send. This thread runs no event loop while it
  // sleeps, so their first requests are already waiting when the loaded run starts.
  QThread::msleep(100);
  const Run loaded = run_clients(port, 1, 20, status_step);
  stop = true;
  {
    QEventLoop loop;
    QTimer poll;
    std::atomic<int> joined{0};
    // The threads notice the stop flag only after their current request is answered, and the
    // answers come from this thread's loop. A helper thread does the joining so that the loop can
    // keep running; joining here directly would leave them waiting for their read time-outs.
    std::thread joiner([&] {
      for (auto& t : attackers) t.join();
      joined = 1;
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (joined) loop.quit();
    });
    poll.start(2);
    loop.exec();
    joiner.join();
  }
  // 50 clients: status, pull and push in turn, every 20th request a sign-in in
  // the 5 % run (a right password: about 150 ms of one core each).
  auto mixed_step = [&](int percent, int c, int i, Client& client) {
    const QString device = QStringLiteral("dev-%1").arg(c);
    // At 5 % the divisor is 20, so client 3 signs in at requests 17 and 37. Adding the client
    // number staggers the sign-ins instead of sending all 50 at once. The percent test comes first
    // to avoid dividing by zero.
    if (percent > 0 && (i + c) % (100 / percent) == 0) {
      const QByteArray email = "user" + QByteArray::number(c) + "@example.com";
      return client
                 .request("POST", "/api/auth/login",
                          json({{"email", QString::fromLatin1(email)},
                                {"password", "password-" + QString::number(c)}}),
                          json_headers())
                 .status == 200;
    }
    if (i % 3 == 0)
      return client.request("GET", "/api/v1/workspace/sync/status", {}, json_headers(tokens[c], device))
                 .status == 200;
    if (i % 3 == 1)
      return client
                 .request("GET", "/api/v1/workspace/sync/pull?since_cursor=0&limit=50", {},
                          json_headers(tokens[c], device))
                 .status == 200;
    // The percentage is part of the id, so the second run pushes new deadlines and does not repeat
    // the ids of the first.
    QJsonArray mutations;
    for (int m = 0; m < 5; ++m)
      mutations.append(
          deadline_mutation(QStringLiteral("x-%1-%2-%3-%4").arg(percent).arg(c).arg(i).arg(m), m));
    return client
               .request("POST", "/api/v1/workspace/sync/push", json({{"mutations", mutations}}),
                        json_headers(tokens[c], device))
               .status == 200;
  };
  for (const int percent : {0, 5}) {
    std::mutex others_mutex;
    std::vector<double> others;  // the requests that are not sign-ins
    const Run mixed =
        run_clients(port, kMixedClients, kMixedRequestsPerClient, [&](int c, int i, Client& client) {
          // Must stay the same test as in mixed_step, or sign-ins would slip into the latencies
          // meant to leave them out. Run cannot separate them afterwards, because it does not
          // record what kind of request each sample was.
          const bool sign_in = percent > 0 && (i + c) % (100 / percent) == 0;
          bench::Stopwatch watch;
          const bool ok = mixed_step(percent, c, i, client);
          if (!sign_in) {
            std::lock_guard lock(others_mutex);
            others.push_back(watch.ms());
          }
          return ok;
        });
    const std::string name = "mixed_50_clients_" + std::to_string(percent) + "pct_sign_ins";
    report(name, mixed);
    bench::figure(name + "_p99_without_sign_ins", percentile(others, 0.99), "ms");
  }

  // More clients than the service has places (64): those over wait or are
  // refused, never reset before their request is read.
  for (const bool keep_alive : {true, false})
    for (const int clients : {50, 200}) {
      // Each of the four combinations lasts about three seconds and uses the 50 accounts from
      // set-up, so the 200 clients come four to an account.
      const Storm storm = reconnect_storm(port, clients, keep_alive, 3000, tokens);
      const std::string name =
          std::string(keep_alive ? "status_keep_alive_" : "status_new_connection_each_") +
          std::to_string(clients) + "_clients";
      bench::figure(name + "_served_per_second", storm.served / (storm.wall_ms / 1000.0), "req/s");
      // Refused and reset are printed even when they are zero, so each run yields the same set of
      // figures.
      bench::figure(name + "_refused", storm.refused, "requests");
      bench::figure(name + "_reset", storm.reset, "requests");
    }

  // One page of the open-deadline list, for accounts of several sizes, and a
  // status request of another account while 16 such pages are asked for.
  QString largest_token;
  // The sizes must stay in rising order with 10000 last: the token kept at the end of each round
  // is the one the last test uses, and its figure names carry that size.
  for (const int size : {300, 3000, 10000}) {
    const QString email = QStringLiteral("deadlines%1@example.com").arg(size);
    QString token;
    // A single step on a single client, used for its event loop and not for its timing: the
    // requests block, so they need a thread of their own while this one serves them.
    run_clients(port, 1, 1, [&](int, int, Client& client) {
      client.request("POST", "/register", "email=" + email.toLatin1() + "&password=deadline-password",
                     {{"Content-Type", "application/x-www-form-urlencoded"}});
      const Answer login =
          client.request("POST", "/api/auth/login",
                         json({{"email", email}, {"password", "deadline-password"}}), json_headers());
      // Written on the worker thread and read here only after run_clients has joined it, so it
      // needs no lock.
      token = QJsonDocument::fromJson(login.body).object().value("sessionToken").toString();
      client.request("POST", "/api/v1/workspace/devices/register",
                     json({{"device_id", "dev-d"}, {"platform", "Linux"}}), json_headers(token, "dev-d"));
      // Sends batches of at most 500: one batch of 300 for the smallest account, six for 3000 and
      // twenty for 10000. With 4096 characters of notes each, a full batch is already over 2 MB.
      for (int first = 0; first < size; first += 500) {
        QJsonArray mutations;
        for (int n = first; n < std::min(size, first + 500); ++n) {
          QJsonObject m = deadline_mutation(QStringLiteral("d-%1-%2").arg(size).arg(n), n);
          // This is a copy, so the changed payload has to be stored back into the mutation below.
          // The due time steps by 7919 seconds modulo 365 days: n = 1 falls at 11:11:59 on 1
          // January, while n = 5000 wraps round to 8,059,000 seconds, early in April. No two
          // deadlines share a time, as 7919 has no common factor with the length of the year.
          QJsonObject payload = m.value("payload").toObject();
          // Due times spread over a year, pushed in no particular order.
          payload["due_at"] = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)
                                  .addSecs(static_cast<qint64>((n * 7919LL) % 31536000))
                                  .toString(Qt::ISODate);
          payload["notes"] = QString(4096, QLatin1Char('n'));
          m["payload"] = payload;
          mutations.append(m);
        }
        client.request("POST", "/api/v1/workspace/sync/push", json({{"mutations", mutations}}),
                       json_headers(token, "dev-d"));
      }
      return true;
    });
    const Run page = run_clients(port, 1, 20, [&](int, int, Client& client) {
      return client
                 .request("GET", "/api/v1/workspace/deadlines?scope=bell&limit=200", {},
                          json_headers(token, "dev-d"))
                 .status == 200;
    });
    bench::figure("deadline_page_of_" + std::to_string(size) + "_p50", percentile(page.latencies, 0.5), "ms");
    largest_token = token;
  }
  {
    std::mutex status_mutex;
    std::vector<double> status_latencies;
    // Client 0 sends the status requests and the other 16 ask for pages. The returned Run mixes
    // both kinds, so it is dropped and the status times are collected separately.
    run_clients(port, 17, 20, [&](int c, int, Client& client) {
      if (c > 0)
        return client
                   .request("GET", "/api/v1/workspace/deadlines?scope=bell&limit=200", {},
                            json_headers(largest_token, "dev-d"))
                   .status == 200;
      bench::Stopwatch watch;
      const bool ok = client
                          .request("GET", "/api/v1/workspace/sync/status", {},
                                   json_headers(tokens[0], QStringLiteral("dev-0")))
                          .status == 200;
      std::lock_guard lock(status_mutex);
      status_latencies.push_back(watch.ms());
      return ok;
    });
    bench::figure("status_during_16_deadline_pages_of_10000_p50", percentile(status_latencies, 0.5), "ms");
    bench::figure("status_during_16_deadline_pages_of_10000_p99", percentile(status_latencies, 0.99), "ms");
  }

  const double idle_p50 = percentile(idle.latencies, 0.5);
  const double loaded_p50 = percentile(loaded.latencies, 0.5);
  bench::figure("status_idle_p50", idle_p50, "ms");
  bench::figure("status_during_8_wrong_sign_ins_p50", loaded_p50, "ms");
  bench::figure("status_during_8_wrong_sign_ins_p99", percentile(loaded.latencies, 0.99), "ms");
  // Compares the medians, so 0.5 ms idle and 2 ms loaded would print 4. An idle median of 0 prints
  // 0 instead of dividing by it.
  bench::figure("status_slowdown_ratio", idle_p50 > 0 ? loaded_p50 / idle_p50 : 0, "x");
  bench::figure("peak_rss", bench::peak_rss_mib(), "MiB");
  return 0;
}
