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
#include <cerrno>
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

TEST_F(ServerTest, AtTheCapTheSlowestIdleConnectionMakesRoom) {
  HttpLimits limits;
  limits.max_connections_per_address = 2;
  start(limits);
  Client a(server_->port());
  ASSERT_TRUE(service_test::wait_until([&] { return server_->connection_count() == 1; }));
  Client b(server_->port());
  ASSERT_TRUE(service_test::wait_until([&] { return server_->connection_count() == 2; }));
  // b has sent part of a head; a nothing at all for longer: a goes.
  b.send("GET /fast HTTP/1.1\r\n");
  Client c(server_->port());
  c.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return c.answers() == 1; }));
  EXPECT_TRUE(service_test::wait_until([&] { return a.closed(); }));
  EXPECT_FALSE(b.closed());
  EXPECT_LE(server_->connection_count(), 2);

  // Another loopback address has places of its own.
  Client d(server_->port(), QHostAddress(QStringLiteral("127.0.0.2")));
  d.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return d.answers() == 1; }));
  EXPECT_FALSE(b.closed());
}

TEST_F(ServerTest, OverTheCapANewClientGets503WithRetryAfter) {
  HttpLimits limits;
  limits.max_connections_per_address = 2;
  start(limits);
  // Both places wait for the handler: neither can be given up.
  Client a(server_->port()), b(server_->port());
  a.get("/slow");
  b.get("/slow");
  ASSERT_TRUE(service_test::wait_until([&] { return gate_.count() == 2; }));
  Client c(server_->port());
  c.get("/fast");
  ASSERT_TRUE(service_test::wait_until([&] { return c.closed(); }));
  EXPECT_TRUE(c.received().startsWith("HTTP/1.1 503 ")) << c.received().constData();
  EXPECT_TRUE(c.received().contains("Retry-After: 1\r\n"));
  EXPECT_TRUE(c.received().contains("Connection: close\r\n"));
  EXPECT_EQ(server_->connection_count(), 2);

  gate_.release();
  EXPECT_TRUE(service_test::wait_until([&] { return a.answers() == 1 && b.answers() == 1; }));
}

namespace {

// A plain socket (so its receive buffer can be small before it connects) that
// sends and reads only when told.
class RawClient {
 public:
  explicit RawClient(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const QByteArray& bytes) { (void)!::send(fd_, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }
  // Reads up to n bytes if there are any; false once the server has closed.
  bool read_some(int n) {
    QByteArray buffer(n, '\0');
    const ssize_t got = ::recv(fd_, buffer.data(), n, MSG_DONTWAIT);
    if (got > 0) received_ += buffer.left(got);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
    return !closed_;
  }
  bool closed() const { return closed_; }
  const QByteArray& received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  QByteArray received_;
};

enum class Slowness { Head, Body, Reader };

struct SlowCase {
  const char* name;
  Slowness kind;
};

const SlowCase kSlowCases[] = {
    {"slow head", Slowness::Head},
    {"slow body", Slowness::Body},
    {"slow reader", Slowness::Reader},
};

// Starts one slow client of the kind; the drip keeps it moving a little.
void begin_slow(RawClient& client, Slowness kind) {
  switch (kind) {
    case Slowness::Head:
      client.send("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ");
      break;
    case Slowness::Body:
      client.send("POST /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nab");
      break;
    case Slowness::Reader:
      client.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      break;
  }
}

void drip(RawClient& client, Slowness kind) {
  if (kind == Slowness::Reader)
    client.read_some(512);
  else
    client.send("a");
}

}  // namespace

TEST_F(ServerTest, SlowClientsDoNotShutOutTheOthers) {
  for (const SlowCase& c : kSlowCases) {
    SCOPED_TRACE(c.name);
    calls_.storeRelease(0);
    HttpLimits limits;
    limits.max_connections_per_address = 4;
    // Deadlines far away: only making room lets the other client in.
    limits.header_timeout_ms = 60000;
    limits.request_timeout_ms = 60000;
    limits.write_grace_ms = 60000;
    limits.min_write_bytes_per_second = 1;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
      slow.push_back(std::make_unique<RawClient>(server_->port()));
      ASSERT_TRUE(slow.back()->connected());
      begin_slow(*slow.back(), c.kind);
    }
    QTimer dripping;
    QObject::connect(&dripping, &QTimer::timeout, [&] {
      for (auto& client : slow) drip(*client, c.kind);
    });
    dripping.start(50);
    ASSERT_TRUE(service_test::wait_until([&] {
      // Readers wait until their answers are on the way.
      return server_->connection_count() == 4 &&
             (c.kind != Slowness::Reader || std::all_of(slow.begin(), slow.end(), [](auto& client) {
                return !client->received().isEmpty();
              }));
    }));

    Client other(server_->port());
    other.get("/fast");
    EXPECT_TRUE(service_test::wait_until([&] { return other.answers() == 1; }));
    EXPECT_TRUE(other.received().contains("fast"));
    EXPECT_LE(server_->connection_count(), 4);
    // One of them made room; what it had been sent may come before the end.
    int closed = 0;
    for (auto& client : slow) {
      bool open = true;
      for (int k = 0; k < 8 && open; ++k) open = client->read_some(64 * 1024);
      closed += open ? 0 : 1;
    }
    EXPECT_EQ(closed, 1);
    dripping.stop();
    server_.reset();
  }
}

TEST_F(ServerTest, SlowClientsRunOutOfTime) {
  for (const SlowCase& c : kSlowCases) {
    SCOPED_TRACE(c.name);
    HttpLimits limits;
    limits.header_timeout_ms = 300;
    limits.request_timeout_ms = 500;
    // The 8 MB answer has 0.1 s plus 0.5 s; this reader takes 10 KB/s.
    limits.write_grace_ms = 100;
    limits.min_write_bytes_per_second = 16 * 1024 * 1024;
    start(limits);
    RawClient client(server_->port());
    ASSERT_TRUE(client.connected());
    if (c.kind == Slowness::Body)
      client.send("POST /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n");
    else
      begin_slow(client, c.kind);
    QTimer dripping;
    QObject::connect(&dripping, &QTimer::timeout, [&] { drip(client, c.kind); });
    dripping.start(50);
    EXPECT_TRUE(service_test::wait_until([&] { return server_->connection_count() == 0; }));
    // What the server had queued for it is dropped too.
    EXPECT_TRUE(service_test::wait_until(
        [&] { return c.kind == Slowness::Reader ? client.closed() : !client.read_some(4096); }));
    if (c.kind != Slowness::Reader) {
      EXPECT_TRUE(client.received().startsWith("HTTP/1.1 408 ")) << client.received().left(40).constData();
    }
    dripping.stop();
    server_.reset();
  }
}

TEST_F(ServiceTest, SignInAttemptsAreLimitedPerAddressAndAccount) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  service_.reset();
  start_service([&now] { return UtcTime::from_micros(now); });
  const QByteArray wrong = R"({"email":"who@example.com","password":"wrong password"})";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(send("POST", "/api/auth/login", wrong).status, 401) << i;
  const Reply refused = send("POST", "/api/auth/login", wrong);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.header("Retry-After"), "1");
  EXPECT_EQ(post_form("/register", {{"email", "new@example.com"}, {"password", "long enough"}}).status, 429);

  auto from = [&](const char* address, const QByteArray& body) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/auth/login";
    request.headers = {{"host", "127.0.0.1"}, {"content-type", "application/json"}};
    request.body = body;
    request.peer_address = address;
    return service_->handle(request).status;
  };
  // Another client has its own allowance, but the account guessed has one too.
  EXPECT_EQ(from("127.0.0.2", R"({"email":"other@example.com","password":"wrong password"})"), 401);
  EXPECT_EQ(from("127.0.0.2", wrong), 429);
  EXPECT_EQ(from("127.0.0.3", R"({"email":"WHO@example.com","password":"wrong password"})"), 429);

  // One attempt a second comes back.
  now += 1000000;
  EXPECT_EQ(send("POST", "/api/auth/login", wrong).status, 401);
  EXPECT_EQ(send("POST", "/api/auth/login", wrong).status, 429);
}

TEST_F(ServiceTest, AGuessedAccountDoesNotKeepItsNeighbourOut) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  service_.reset();
  start_service([&now] { return UtcTime::from_micros(now); });
  register_account("owner@example.com", "owner password");
  register_account("target@example.com", "target password");
  // A program on this machine guesses one account until it is refused.
  const QByteArray guess = R"({"email":"target@example.com","password":"guess"})";
  int guesses = 0;
  while (send("POST", "/api/auth/login", guess).status == 401 && guesses < 50) ++guesses;
  EXPECT_LE(guesses, 10);
  EXPECT_EQ(send("POST", "/api/auth/login", guess).status, 429);

  // The user signs in from the same address, again and again.
  for (int i = 0; i < 3; ++i) {
    const Reply owner =
        post_json("/api/auth/login", {{"email", "owner@example.com"}, {"password", "owner password"}});
    EXPECT_EQ(owner.status, 200) << i;
  }
  // The guessed account stays closed, even to its password, until its allowance comes back.
  EXPECT_EQ(
      post_json("/api/auth/login", {{"email", "target@example.com"}, {"password", "target password"}}).status,
      429);
  now += 2000000;
  EXPECT_EQ(
      post_json("/api/auth/login", {{"email", "target@example.com"}, {"password", "target password"}}).status,
      200);
}

TEST_F(ServiceTest, TheDatabaseStaysOpenBetweenRequests) {
  const QString wal = service_->data_dir() + "/service.db-wal";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post_json("/api/analytics/events", {{"events", QJsonArray{}}}).status, 200);
  // Closing the last connection would checkpoint and remove the journal after each request.
  EXPECT_TRUE(QFile::exists(wal));
}
