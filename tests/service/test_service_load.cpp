// The service's HTTP server under clients that are slow, greedy or many: a
// slow request does not hold up the others, a client that does not read is
// not read either, a head that trickles in runs out of time, and one address
// cannot take every connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAtomicInt>
#include <QHostAddress>
#include <condition_variable>

#include "service_fixture.h"

using service_test::Reply;
using service_test::ServiceTest;
using tolvan_service::HttpLimits;
using tolvan_service::HttpRequest;
using tolvan_service::HttpResponse;
using tolvan_service::HttpServer;

namespace {

// Holds every "/slow" request until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;

  void pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex);
    return waiting;
  }
};

class Client {
 public:
  explicit Client(quint16 port, const QHostAddress& from = {}) {
    if (!from.isNull()) socket_.bind(from);
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll(); });
    socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  }
  void send(const QByteArray& bytes) { socket_.write(bytes); }
  void get(const QByteArray& path) { send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }
  // Answers seen so far (counted by their status lines).
  int answers() const { return received_.count("HTTP/1.1 "); }
  bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
  const QByteArray& received() const { return received_; }
  QTcpSocket& socket() { return socket_; }

 private:
  QTcpSocket socket_;
  QByteArray received_;
};

HttpResponse text(const QByteArray& body) {
  HttpResponse r;
  r.content_type = "text/plain";
  r.body = body;
  return r;
}

class ServerTest : public ::testing::Test {
 protected:
  void start(HttpLimits limits = {}) {
    server_ = std::make_unique<HttpServer>(
        [this](const HttpRequest& request) {
          calls_.fetchAndAddOrdered(1);
          if (request.path == QLatin1String("/slow")) {
            gate_.pass();
            return text("slow");
          }
          if (request.path == QLatin1String("/big")) return text(QByteArray(8 * 1024 * 1024, 'b'));
          return text("fast");
        },
        limits);
    ASSERT_TRUE(server_->listen(0));
  }
  void TearDown() override {
    gate_.release();
    server_.reset();
  }

  Gate gate_;
  QAtomicInt calls_{0};
  std::unique_ptr<HttpServer> server_;
};

}  // namespace

TEST_F(ServerTest, ASlowRequestDoesNotHoldUpOtherClients) {
  start();
  Client slow(server_->port());
  slow.get("/slow");
  ASSERT_TRUE(service_test::wait_until([&] { return gate_.count() == 1; }));

  // While the slow request is still held, other clients are answered.
  Client fast(server_->port());
  fast.get("/fast");
  Client other(server_->port());
  other.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return fast.answers() == 1 && other.answers() == 1; }));
  EXPECT_EQ(slow.answers(), 0);

  gate_.release();
  EXPECT_TRUE(service_test::wait_until([&] { return slow.answers() == 1; }));
}

TEST_F(ServerTest, PipelinedAnswersKeepTheirOrderBehindASlowOne) {
  start();
  Client client(server_->port());
  client.get("/slow");
  client.get("/fast");
  ASSERT_TRUE(service_test::wait_until([&] { return gate_.count() == 1; }));
  gate_.release();
  ASSERT_TRUE(service_test::wait_until([&] { return client.answers() == 2; }));
  EXPECT_LT(client.received().indexOf("slow"), client.received().indexOf("fast"));
}

TEST_F(ServerTest, AClientThatDoesNotReadIsNotReadEither) {
  start();
  // A plain socket with a small receive buffer that never reads: what the
  // server writes stays with the server.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server_->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  QByteArray requests;
  for (int i = 0; i < 10; ++i) requests += "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::write(fd, requests.constData(), requests.size()), requests.size());
  // Give the server time to take up whatever it would.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Each answer is 8 MB, more than the socket buffers hold: the next request
  // waits until the previous answer has left.
  EXPECT_EQ(calls_.loadAcquire(), 1);
  ::close(fd);
}

TEST_F(ServerTest, AHeadThatTricklesInRunsOutOfTime) {
  HttpLimits limits;
  limits.header_timeout_ms = 300;
  start(limits);
  Client slowloris(server_->port());
  const QByteArray head = "GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + QByteArray(200, 'a');
  int sent = 0;
  QTimer drip;
  QObject::connect(&drip, &QTimer::timeout, [&] {
    if (sent < head.size()) slowloris.send(head.mid(sent++, 1));
  });
  drip.start(20);  // a byte every 20 ms would take 5 s for the head
  EXPECT_TRUE(service_test::wait_until([&] { return slowloris.closed(); }));
  EXPECT_TRUE(slowloris.received().startsWith("HTTP/1.1 408 "));
  EXPECT_LT(sent, head.size());

  // One that sends nothing at all holds its place no longer.
  Client silent(server_->port());
  EXPECT_TRUE(service_test::wait_until([&] { return silent.closed(); }));
  EXPECT_TRUE(silent.received().isEmpty());
  EXPECT_EQ(calls_.loadAcquire(), 0);
}

TEST_F(ServerTest, OneAddressCannotTakeEveryConnection) {
  HttpLimits limits;
  limits.max_connections_per_address = 2;
  start(limits);
  Client a(server_->port()), b(server_->port());
  ASSERT_TRUE(service_test::wait_until([&] { return server_->connection_count() == 2; }));
  Client c(server_->port());
  c.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return c.closed(); }));
  EXPECT_EQ(c.answers(), 0);

  // Another loopback address still gets in.
  Client d(server_->port(), QHostAddress(QStringLiteral("127.0.0.2")));
  d.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return d.answers() == 1; }));

  // A place freed is a place for the same address again.
  a.socket().abort();
  ASSERT_TRUE(service_test::wait_until([&] { return server_->connection_count() == 2; }));
  Client e(server_->port());
  e.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return e.answers() == 1; }));
}

TEST_F(ServiceTest, SignInAttemptsAreLimitedPerAddress) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  service_.reset();
  start_service([&now] { return UtcTime::from_micros(now); });
  const QByteArray wrong = R"({"email":"who@example.com","password":"wrong password"})";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(send("POST", "/api/auth/login", wrong).status, 401) << i;
  const Reply refused = send("POST", "/api/auth/login", wrong);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.header("Retry-After"), "1");
  EXPECT_EQ(post_form("/register", {{"email", "new@example.com"}, {"password", "long enough"}}).status, 429);

  // Another client has its own allowance.
  HttpRequest other;
  other.method = "POST";
  other.path = "/api/auth/login";
  other.headers = {{"host", "127.0.0.1"}, {"content-type", "application/json"}};
  other.body = wrong;
  other.peer_address = "127.0.0.2";
  EXPECT_EQ(service_->handle(other).status, 401);

  // One attempt a second comes back.
  now += 1000000;
  EXPECT_EQ(send("POST", "/api/auth/login", wrong).status, 401);
  EXPECT_EQ(send("POST", "/api/auth/login", wrong).status, 429);
}

TEST_F(ServiceTest, TheDatabaseStaysOpenBetweenRequests) {
  const QString wal = service_->data_dir() + "/service.db-wal";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post_json("/api/analytics/events", {{"events", QJsonArray{}}}).status, 200);
  // Closing the last connection would checkpoint and remove the journal after each request.
  EXPECT_TRUE(QFile::exists(wal));
}
