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

  QStringList entered;

  void pass(const QString& address) {
    std::unique_lock lock(mutex);
    ++waiting;
    entered.append(address);
    cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
    waiting = 0;
    entered.clear();
  }
  int count() {
    std::lock_guard lock(mutex);
    return waiting;
  }
  QStringList addresses() {
    std::lock_guard lock(mutex);
    return entered;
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
          {
            std::lock_guard lock(order_mutex_);
            order_ << request.peer_address + request.path;
          }
          if (request.path == QLatin1String("/refused")) {
            HttpResponse refused = text("no");
            refused.status = 401;
            return refused;
          }
          if (request.path == QLatin1String("/slow")) {
            gate_.pass(request.peer_address);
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

  QStringList order() {
    std::lock_guard lock(order_mutex_);
    return order_;
  }

  Gate gate_;
  QAtomicInt calls_{0};
  std::mutex order_mutex_;
  QStringList order_;  // address and path of each request, as the handler took them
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
  ASSERT_TRUE(service_test::wait_until([&] { return calls_.loadAcquire() >= 1; }));
  // Each answer is 8 MB, more than the socket buffers hold: the next request waits
  // until the previous answer has left, which never happens here. A server that took
  // it up would do so within a few event loop turns; this waits far longer for it.
  QElapsedTimer clock;
  clock.start();
  while (calls_.loadAcquire() == 1 && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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

TEST_F(ServerTest, AtTheCapAnIdleKeepAliveConnectionMakesRoom) {
  HttpLimits limits;
  limits.max_connections_per_address = 2;
  start(limits);
  Client a(server_->port()), b(server_->port());
  a.get("/fast");
  b.get("/fast");
  ASSERT_TRUE(service_test::wait_until([&] { return a.answers() == 1 && b.answers() == 1; }));
  // b has sent part of its next head; a nothing since its answer: a goes, as
  // an idle keep-alive connection is closed, not reset.
  b.send("GET /fast HTTP/1.1\r\n");
  Client c(server_->port());
  c.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return c.answers() == 1; }));
  EXPECT_TRUE(service_test::wait_until([&] { return a.closed(); }));
  EXPECT_EQ(a.socket().error(), QAbstractSocket::RemoteHostClosedError);
  EXPECT_FALSE(b.closed());
  EXPECT_LE(server_->connection_count(), 2);

  // Another loopback address has places of its own.
  Client d(server_->port(), QHostAddress(QStringLiteral("127.0.0.2")));
  d.get("/fast");
  EXPECT_TRUE(service_test::wait_until([&] { return d.answers() == 1; }));
  EXPECT_FALSE(b.closed());
}

TEST_F(ServerTest, OverTheCapANewClientWaitsThenGets503WithRetryAfter) {
  HttpLimits limits;
  limits.max_connections_per_address = 2;
  limits.place_wait_ms = 200;
  start(limits);
  // Both places wait for the handler: neither can be given up.
  Client a(server_->port()), b(server_->port());
  a.get("/slow");
  b.get("/slow");
  ASSERT_TRUE(service_test::wait_until([&] { return gate_.count() == 2; }));
  Client c(server_->port());
  c.get("/fast");
  ASSERT_TRUE(service_test::wait_until([&] { return c.closed(); }));
  // Its request was read before the answer; nothing reset it.
  EXPECT_TRUE(c.received().startsWith("HTTP/1.1 503 ")) << c.received().constData();
  EXPECT_TRUE(c.received().contains("Retry-After: 1\r\n"));
  EXPECT_TRUE(c.received().contains("Connection: close\r\n"));
  EXPECT_EQ(c.socket().error(), QAbstractSocket::RemoteHostClosedError);
  EXPECT_EQ(server_->connection_count(), 2);
  EXPECT_EQ(calls_.loadAcquire(), 2);

  // A newcomer that comes while they are answered gets the place handed over.
  Client d(server_->port());
  d.get("/fast");
  gate_.release();
  EXPECT_TRUE(service_test::wait_until([&] { return a.answers() == 1 && b.answers() == 1; }));
  EXPECT_TRUE(service_test::wait_until([&] { return d.answers() == 1; }));
  EXPECT_TRUE(d.received().startsWith("HTTP/1.1 200 "));
}

// Addresses that take as many places as they may: uploads that trickle in from two
// addresses (the first holds exactly the places outside the reserve, the second one
// of the reserve), 64 addresses whose one connection each waits for a password
// check, and 64 addresses with eight such connections each, more than the places and
// the waiting list hold. A newcomer from another address is served all the same.
TEST_F(ServerTest, AFewAddressesCannotHoldEveryPlace) {
  struct Group {
    int addresses;
    int connections;  // per address
    QByteArray request;
  };
  struct Row {
    const char* name;
    HttpLimits limits;
    QList<Group> groups;  // each group connects once the one before holds or waits for its places
    int held;             // places held before the newcomer comes, or -1
    // Every place stays held while the checks wait: the newcomer waits for one and is
    // served once the checks go on.
    bool served_once_checks_go_on = false;
  };
  const QByteArray upload = "POST /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nab";
  const QByteArray check = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  HttpLimits two;
  two.max_connections = 8;
  two.max_connections_per_address = 6;
  two.reserved_places = 4;
  two.small_holding = 1;
  two.place_wait_ms = 300;
  HttpLimits many;
  many.place_wait_ms = 300;
  HttpLimits crowded;
  crowded.place_wait_ms = 120000;  // no wait ends while the test looks
  const Row rows[] = {
      {"two addresses trickling uploads", two, {{1, 6, upload}, {1, 6, upload}}, 4 + 1},
      {"64 addresses, one busy connection each", many, {{64, 1, check}}, -1},
      // More than the places and the waiting list hold: the last of the waiting list
      // is kept for an address that holds nothing yet.
      {"64 × 8", crowded, {{64, 8, check}}, -1, true},
  };
  int next_address = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gate_.close();
    start(row.limits);
    server_->set_slow_requests([](const HttpRequest& r) { return r.path == QLatin1String("/slow"); });
    std::vector<std::unique_ptr<Client>> pressing;
    int checks = 0;
    for (const Group& group : row.groups) {
      for (int a = 0; a < group.addresses; ++a) {
        ++next_address;
        const QHostAddress from(
            QStringLiteral("127.0.%1.%2").arg(2 + next_address / 250).arg(1 + next_address % 250));
        for (int c = 0; c < group.connections; ++c) {
          pressing.push_back(std::make_unique<Client>(server_->port(), from));
          pressing.back()->send(group.request);
        }
      }
      if (group.request == check) checks += group.addresses * group.connections;
      const int total = int(pressing.size());
      const auto refused = [&] {
        return int(std::count_if(pressing.begin(), pressing.end(),
                                 [](auto& c) { return c->received().startsWith("HTTP/1.1 503 "); }));
      };
      ASSERT_TRUE(service_test::wait_until([&] {
        return server_->connection_count() + server_->waiting_count() + server_->slow_waiting_count() +
                       refused() ==
                   total &&
               gate_.count() == std::min(checks, row.limits.slow_worker_threads);
      })) << server_->connection_count()
          << " + " << server_->waiting_count() << " waiting + " << server_->slow_waiting_count()
          << " waiting for a check";
    }
    if (row.held >= 0) {
      EXPECT_EQ(server_->connection_count(), row.held);
    }
    const int waiting_before = server_->waiting_count();
    Client newcomer(server_->port(), QHostAddress(QStringLiteral("127.0.0.4")));
    newcomer.get("/fast");
    if (row.served_once_checks_go_on) {
      ASSERT_TRUE(service_test::wait_until(
          [&] { return newcomer.answers() == 1 || server_->waiting_count() > waiting_before; }));
      EXPECT_EQ(newcomer.answers(), 0) << newcomer.received().left(40).constData();
      gate_.release();
    }
    ASSERT_TRUE(service_test::wait_until([&] { return newcomer.answers() == 1; }));
    EXPECT_TRUE(newcomer.received().startsWith("HTTP/1.1 200 ")) << newcomer.received().left(40).constData();
    EXPECT_LE(server_->connection_count(), row.limits.max_connections);
    pressing.clear();
    gate_.release();
    server_.reset();
  }
}

// Every place is held and two newcomers wait: the first from an address that holds
// three places, the second from one that holds none. The place that frees goes to
// the second.
TEST_F(ServerTest, AFreedPlaceGoesToTheNewcomerWhoseAddressHoldsFewest) {
  HttpLimits limits;
  limits.max_connections = 4;
  limits.max_connections_per_address = 4;
  limits.reserved_places = 0;
  limits.idle_grace_ms = 60000;  // idle keep-alive connections are not closed for them
  limits.place_wait_ms = 5000;
  start(limits);
  const QHostAddress many(QStringLiteral("127.0.0.2")), one(QStringLiteral("127.0.0.3")),
      none(QStringLiteral("127.0.0.4"));
  std::vector<std::unique_ptr<Client>> holders;
  for (const QHostAddress* from : {&many, &many, &many, &one}) {
    holders.push_back(std::make_unique<Client>(server_->port(), *from));
    holders.back()->get("/fast");
    ASSERT_TRUE(service_test::wait_until([&] { return holders.back()->answers() == 1; }));
  }
  Client older(server_->port(), many);
  older.get("/fast");
  ASSERT_TRUE(service_test::wait_until([&] { return server_->waiting_count() == 1; }));
  Client newer(server_->port(), none);
  newer.get("/fast");
  ASSERT_TRUE(service_test::wait_until([&] { return server_->waiting_count() == 2; }));
  ASSERT_EQ(older.answers() + newer.answers(), 0);

  holders.back()->socket().disconnectFromHost();
  ASSERT_TRUE(service_test::wait_until([&] { return older.answers() + newer.answers() == 1; }));
  EXPECT_TRUE(newer.received().startsWith("HTTP/1.1 200 ")) << newer.received().left(40).constData();
  EXPECT_EQ(older.answers(), 0);
}

TEST_F(ServerTest, SlowRequestsOfOneAddressLeaveSlowWorkersForOthers) {
  start();
  server_->set_slow_requests([](const HttpRequest& r) { return r.path == QLatin1String("/slow"); });
  std::vector<std::unique_ptr<Client>> greedy;
  for (int i = 0; i < 4; ++i) {
    greedy.push_back(std::make_unique<Client>(server_->port()));
    greedy.back()->get("/slow");
  }
  ASSERT_TRUE(service_test::wait_until([&] { return gate_.count() >= 2; }));
  Client other(server_->port(), QHostAddress(QStringLiteral("127.0.0.2")));
  other.get("/slow");
  EXPECT_TRUE(service_test::wait_until([&] { return gate_.addresses().contains("127.0.0.2"); }));
  EXPECT_LT(gate_.addresses().count("127.0.0.1"), 4);
  gate_.release();
  EXPECT_TRUE(service_test::wait_until([&] {
    return other.answers() == 1 &&
           std::all_of(greedy.begin(), greedy.end(), [](auto& c) { return c->answers() == 1; });
  }));
}

// One slow worker, held by a check; another address asks first, then one that asks
// once and has had nothing refused: once the worker is free, the second goes first
// when the first had its checks refused lately, or (none refused yet, as when an
// attack begins) asks more at once.
TEST_F(ServerTest, AnAddressWhoseChecksWereRefusedWaitsBehindOneWhoseWereNot) {
  struct Row {
    const char* name;
    int refused_before;
    int asking;
  };
  const Row rows[] = {{"its checks were refused lately", 3, 1},
                      {"none refused yet, it asks twice at once", 0, 2}};
  HttpLimits limits;
  limits.slow_worker_threads = 1;
  const QHostAddress guessing(QStringLiteral("127.0.0.2")), holding(QStringLiteral("127.0.0.3")),
      honest(QStringLiteral("127.0.0.4"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gate_.close();
    start(limits);
    server_->set_slow_requests([](const HttpRequest& r) { return r.path != QLatin1String("/fast"); });
    Client guesser(server_->port(), guessing);
    for (int i = 1; i <= row.refused_before; ++i) {
      guesser.get("/refused");
      ASSERT_TRUE(service_test::wait_until([&] { return guesser.answers() == i; }));
    }
    Client holder(server_->port(), holding);
    holder.get("/slow");
    ASSERT_TRUE(service_test::wait_until([&] { return gate_.count() == 1; }));
    const int before = int(order().size());
    std::vector<std::unique_ptr<Client>> asking;
    for (int i = 0; i < row.asking; ++i) {
      asking.push_back(std::make_unique<Client>(server_->port(), guessing));
      asking.back()->get("/refused");
    }
    ASSERT_TRUE(service_test::wait_until([&] { return server_->slow_waiting_count() == row.asking; }));
    Client newcomer(server_->port(), honest);
    newcomer.get("/slow");
    // They wait for the worker (holding no place meanwhile).
    ASSERT_TRUE(service_test::wait_until([&] { return server_->slow_waiting_count() == row.asking + 1; }));
    gate_.release();
    ASSERT_TRUE(service_test::wait_until([&] {
      return newcomer.answers() == 1 &&
             std::all_of(asking.begin(), asking.end(), [](auto& c) { return c->answers() == 1; });
    }));
    const QStringList taken = order().mid(before);
    ASSERT_EQ(taken.size(), row.asking + 1);
    EXPECT_EQ(taken.first(), "127.0.0.4/slow");
    asking.clear();
    server_.reset();
  }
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
  // Its connection had a request answered before it turned slow.
  bool after_a_request;
  // It gives its place up for a newcomer.
  bool makes_room;
};

// A connection between requests may be given up; one within its first
// request's deadline, or with a request in progress, keeps its place.
const SlowCase kSlowCases[] = {
    {"slow head of a later request", Slowness::Head, true, true},
    {"slow first head", Slowness::Head, false, false},
    {"slow body", Slowness::Body, false, false},
    {"slow reader", Slowness::Reader, false, false},
};

const SlowCase kTimedCases[] = {
    {"slow head", Slowness::Head, false, false},
    {"slow body", Slowness::Body, false, false},
    {"slow reader", Slowness::Reader, false, false},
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

TEST_F(ServerTest, SlowClientsMakeRoomOnlyBetweenRequests) {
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
    limits.place_wait_ms = 300;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
      slow.push_back(std::make_unique<RawClient>(server_->port()));
      ASSERT_TRUE(slow.back()->connected());
      if (c.after_a_request) {
        RawClient& client = *slow.back();
        client.send("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(service_test::wait_until([&] {
          client.read_some(4096);
          return client.received().contains("fast");
        }));
      }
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
    EXPECT_TRUE(other.received().startsWith(c.makes_room ? "HTTP/1.1 200 " : "HTTP/1.1 503 "))
        << other.received().left(40).constData();
    EXPECT_LE(server_->connection_count(), 4);
    // What a closed one had been sent may come before the end.
    int closed = 0;
    for (auto& client : slow) {
      bool open = true;
      for (int k = 0; k < 8 && open; ++k) open = client->read_some(64 * 1024);
      closed += open ? 0 : 1;
    }
    EXPECT_EQ(closed, c.makes_room ? 1 : 0);
    dripping.stop();
    server_.reset();
  }
}

TEST_F(ServerTest, SlowClientsRunOutOfTime) {
  for (const SlowCase& c : kTimedCases) {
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

TEST_F(ServiceTest, MadeUpAddressesDoNotLiftTheAddressAllowance) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  service_.reset();
  start_service([&now] { return UtcTime::from_micros(now); });
  register_account("owner@example.com", "owner password");
  int checked = 0, refused = 0;
  for (int i = 0; i < 40; ++i) {
    const QJsonObject body{{"email", QStringLiteral("nobody%1@example.com").arg(i)}, {"password", "guess"}};
    const int status = post_json("/api/auth/login", body).status;
    checked += status == 401 ? 1 : 0;
    refused += status == 429 ? 1 : 0;
  }
  EXPECT_LE(checked, 10);
  EXPECT_EQ(checked + refused, 40);
  // A real account nobody guessed still lets its user in from the spent address.
  EXPECT_EQ(
      post_json("/api/auth/login", {{"email", "owner@example.com"}, {"password", "owner password"}}).status,
      200);
}

namespace {

// Takes one whole answer off the front of the buffer; its status, or 0 when
// it has not all come yet.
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

enum class Attack { MadeUpSignIns, ReconnectStorm, SlowHead, FastBody };

// One attacking client: it keeps at its kind of request until it is deleted,
// and comes back at once whenever its connection is closed or refused.
class Attacker {
 public:
  Attacker(quint16 port, Attack kind, int index) : port_(port), kind_(kind), index_(index) {
    QObject::connect(&socket_, &QTcpSocket::connected, [this] { next(); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
      buffer_ += socket_.readAll();
      while (take_answer(buffer_) != 0) next();
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { again(); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
      if (socket_.state() == QAbstractSocket::UnconnectedState) again();
    });
    connect_now();
  }
  ~Attacker() { socket_.disconnect(); }
  void drip() {
    if (kind_ == Attack::SlowHead && socket_.state() == QAbstractSocket::ConnectedState) socket_.write("a");
  }

 private:
  void connect_now() {
    buffer_.clear();
    on_this_connection_ = 0;
    socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
  }
  void again() {
    QTimer::singleShot(0, &socket_, [this] {
      if (socket_.state() == QAbstractSocket::UnconnectedState) connect_now();
    });
  }
  void next() {
    const QByteArray host = "Host: 127.0.0.1\r\n";
    switch (kind_) {
      case Attack::MadeUpSignIns: {
        const QByteArray body = R"({"email":"made-up-)" + QByteArray::number(index_) + "-" +
                                QByteArray::number(++sent_) + R"(@example.com","password":"guess"})";
        socket_.write("POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n" +
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        break;
      }
      case Attack::ReconnectStorm:
        if (on_this_connection_++ == 0)
          socket_.write("GET /forgot-password HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
        break;
      case Attack::SlowHead:
        if (on_this_connection_++ == 0)
          socket_.write("GET /forgot-password HTTP/1.1\r\n" + host + "X-Filler: ");
        break;
      case Attack::FastBody: {
        // A new connection for each, as a client does that does not keep them.
        const QByteArray body = R"({"events":[],"padding":")" + QByteArray(4096, 'p') + "\"}";
        if (on_this_connection_++ == 0)
          socket_.write(
              "POST /api/analytics/events HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n" +
              "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        break;
      }
    }
  }

  quint16 port_;
  Attack kind_;
  int index_;
  int sent_ = 0;
  int on_this_connection_ = 0;
  QTcpSocket socket_;
  QByteArray buffer_;
};

struct AttackCase {
  const char* name;
  QList<QPair<Attack, int>> clients;
};

}  // namespace

// All from 127.0.0.1, as every local program is: the attackers take the
// address's places over and over, and an honest client asking for its sync
// status on a new connection each time is still answered.
TEST_F(ServiceTest, AnHonestClientIsServedThroughAttacksFromItsOwnAddress) {
  const AttackCase cases[] = {
      {"sign-ins to made-up addresses", {{Attack::MadeUpSignIns, 32}}},
      {"a reconnect storm", {{Attack::ReconnectStorm, 100}}},
      {"slow heads among fast bodies", {{Attack::SlowHead, 16}, {Attack::FastBody, 64}}},
  };
  register_account("honest@example.com", "honest password");
  for (const AttackCase& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    start_service(nullptr, [](tolvan_service::ServiceConfig& config) {
      // A password check costs something, as a real one does.
      config.pbkdf2_iterations = 20000;
      config.limits.header_timeout_ms = 1000;
    });
    const QString token = sign_in("honest@example.com", "honest password");
    ASSERT_EQ(register_device(token, "dev-honest").status, 200);
    const QByteArray status_request =
        "GET /api/v1/workspace/sync/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Bearer " +
        token.toLatin1() + "\r\nX-Device-Id: dev-honest\r\nConnection: close\r\n\r\n";

    std::vector<std::unique_ptr<Attacker>> attackers;
    for (const auto& [kind, count] : c.clients)
      for (int i = 0; i < count; ++i)
        attackers.push_back(std::make_unique<Attacker>(service_->port(), kind, int(attackers.size())));
    QTimer dripping;
    QObject::connect(&dripping, &QTimer::timeout, [&] {
      for (auto& a : attackers) a->drip();
    });
    dripping.start(50);
    // The attack holds its connections (those whose checks wait hold no place).
    ASSERT_TRUE(service_test::wait_until(
        [&] { return service_->connection_count() + service_->slow_waiting_count() >= 32; }));

    int served = 0;
    for (int i = 0; i < 20; ++i) {
      const QByteArray response = raw_exchange(status_request);
      served += response.startsWith("HTTP/1.1 200 ") ? 1 : 0;
    }
    EXPECT_GE(served, 19);
    dripping.stop();
    attackers.clear();
  }
}
