#include "service/http_server.h"

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "platform/guarded.h"

namespace tolvan_service {

namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(const QByteArray& s) {
  if (s.isEmpty()) return false;
  for (char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

bool has_control(const QByteArray& s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

struct HeadResult {
  int status = 0;  // 0 = fine, else the error status to answer with
  qint64 content_length = 0;
  bool keep_alive = true;
  bool expect_continue = false;
};

// Parses the request line and the header lines, CRLF-separated, without the final CRLF CRLF.
HeadResult parse_head(const QByteArray& head, const HttpLimits& limits, HttpRequest& req) {
  HeadResult r;
  QList<QByteArray> clean;
  for (qsizetype pos = 0; pos <= head.size();) {
    qsizetype end = head.indexOf("\r\n", pos);
    if (end < 0) end = head.size();
    const QByteArray line = head.mid(pos, end - pos);
    if (line.contains('\r') || line.contains('\n')) return {400};  // bare CR or LF
    clean.append(line);
    pos = end + 2;
  }
  if (clean.isEmpty()) return {400};

  const QByteArray& request_line = clean.first();
  if (request_line.size() > limits.max_request_line) return {414};
  const QList<QByteArray> parts = request_line.split(' ');
  if (parts.size() != 3) return {400};
  req.method = parts[0];
  req.target = parts[1];
  const QByteArray& version = parts[2];
  if (!is_token(req.method) || req.target.isEmpty() || !req.target.startsWith('/') ||
      has_control(req.target) || req.target.contains(' '))
    return {400};
  if (version == "HTTP/1.1") {
    r.keep_alive = true;
  } else if (version == "HTTP/1.0") {
    r.keep_alive = false;
  } else if (version.startsWith("HTTP/")) {
    return {505};
  } else {
    return {400};
  }

  if (clean.size() - 1 > limits.max_headers) return {431};
  for (qsizetype i = 1; i < clean.size(); ++i) {
    const QByteArray& line = clean[i];
    if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t')) return {400};  // no folding
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return {400};
    const QByteArray name = line.left(colon).toLower();
    if (!is_token(name)) return {400};
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (has_control(value)) return {400};
    req.headers.append({name, value});
  }

  // Exactly one Host (HTTP/1.1 requires it).
  int hosts = 0;
  bool has_length = false;
  for (const auto& [name, value] : req.headers) {
    if (name == "host") ++hosts;
    if (name == "transfer-encoding") return {501};
    if (name == "content-length") {
      if (value.isEmpty() || value.size() > 15) return {400};
      for (char c : value)
        if (c < '0' || c > '9') return {400};
      const qint64 n = value.toLongLong();
      if (has_length && n != r.content_length) return {400};
      has_length = true;
      r.content_length = n;
    }
    if (name == "connection") {
      const QByteArray v = value.toLower();
      if (v.contains("close"))
        r.keep_alive = false;
      else if (v.contains("keep-alive"))
        r.keep_alive = true;
    }
    if (name == "expect") {
      if (value.toLower() != "100-continue") return {400};
      r.expect_continue = true;
    }
  }
  if (version == "HTTP/1.1" && hosts != 1) return {400};
  if (hosts > 1) return {400};
  if (r.content_length > limits.max_body_bytes) {
    r.status = 413;
    return r;
  }

  const qsizetype q = req.target.indexOf('?');
  const QByteArray raw_path = q < 0 ? req.target : req.target.left(q);
  req.path = QString::fromUtf8(QByteArray::fromPercentEncoding(raw_path));
  req.query = FormFields::parse(q < 0 ? QByteArray() : req.target.mid(q + 1));
  return r;
}

// The status line and headers of an answer whose body has body_size bytes.
QByteArray serialize_head(const HttpResponse& response, qint64 body_size, bool keep_alive) {
  QByteArray out;
  out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
  if (!response.content_type.isEmpty()) out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + QByteArray::number(body_size) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  return out;
}

QByteArray serialize(const HttpResponse& response, bool keep_alive) {
  return serialize_head(response, response.body.size(), keep_alive) + response.body;
}

// The socket is handed an answer this much at a time.
constexpr qint64 kWriteChunk = 64 * 1024;

// Closes at once and drops whatever is still queued for the peer, in the
// socket and in the kernel (a plain close would go on sending it).
void reset(QTcpSocket* socket) {
  const qintptr fd = socket->socketDescriptor();
  if (fd >= 0) {
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
  socket->abort();
}

// Refused checks of an address count half as much after this long.
constexpr double kRecentRefusalsHalfLifeMs = 10000;

int clamp_ms(qint64 ms) {
  return static_cast<int>(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max()));
}

}  // namespace

// One client connection: reads a request, hands it to the pool, writes the
// answer, and only then reads the next one. One that came over the caps reads
// its request while it waits for a place, and runs it once it has one.
class HttpServer::Connection : public QObject {
 public:
  Connection(QTcpSocket* socket, HttpServer* server, quint64 id, QString address, bool placed)
      : socket_(socket),
        server_(server),
        id_(id),
        address_(std::move(address)),
        limits_(server->limits_),
        has_place_(placed) {
    socket_->setParent(this);
    // Bounded reads: the kernel holds the rest back.
    socket_->setReadBufferSize(64 * 1024);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this,
            [this] { platform::guarded("SERVICE", [this] { on_timeout(); }); });
    connect(socket_, &QTcpSocket::readyRead, this,
            [this] { platform::guarded("SERVICE", [this] { on_ready_read(); }); });
    connect(socket_, &QTcpSocket::bytesWritten, this,
            [this](qint64 n) { platform::guarded("SERVICE", [this, n] { on_bytes_written(n); }); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
      if (socket_->state() == QAbstractSocket::UnconnectedState) finish();
    });
    wait_for_request();
  }
  ~Connection() override { socket_->disconnect(this); }

  void answer(HttpResponse response) {
    if (finished_ || closing_) return;
    busy_ = false;
    holding_ = false;
    // One that waited for a slow worker without its place goes on only with a place.
    if (std::exchange(waited_without_place_, false) && keep_alive_ && !response.close_connection &&
        !hand_over_)
      has_place_ = server_->take_place_back(address_);
    keep_after_answer_ = keep_alive_ && !response.close_connection && !hand_over_ && has_place_;
    qint64 size = response.body.size();
    out_.clear();
    out_offset_ = 0;
    out_.append(serialize_head(response, size, keep_after_answer_));
    size += out_.first().size();
    if (!response.body.isEmpty()) out_.append(std::move(response.body));
    draining_ = true;
    start_phase();
    const qint64 rate = std::max<qint64>(1, limits_.min_write_bytes_per_second);
    timer_.start(clamp_ms(limits_.write_grace_ms + size * 1000 / rate));
    feed();
  }

  quint64 id() const { return id_; }
  const QString& address() const { return address_; }
  bool has_place() const { return has_place_; }
  int served() const { return served_; }
  bool handing_over() const { return hand_over_; }
  // Only a connection between requests may be given up for another: a new one
  // keeps its place for its whole first request (its deadline bounds it), and
  // one whose request head has come is not cut off until it is answered. An
  // idle one goes only after a moment, since its client may be sending already.
  bool evictable(qint64 now_ms) const {
    return between_requests() && (!buffer_.isEmpty() || now_ms - phase_start_ms_ >= limits_.idle_grace_ms);
  }
  // Bytes per second moved in what the connection is doing now; the first
  // second counts as a whole one.
  double rate(qint64 now_ms) const {
    return phase_bytes_ * 1000.0 / static_cast<double>(std::max<qint64>(1000, now_ms - phase_start_ms_));
  }
  // The lowest rate, then the one that started earliest.
  bool slower_than(const Connection& other, qint64 now_ms) const {
    const double mine = rate(now_ms), theirs = other.rate(now_ms);
    if (mine != theirs) return mine < theirs;
    if (phase_start_ms_ != other.phase_start_ms_) return phase_start_ms_ < other.phase_start_ms_;
    return id_ < other.id_;
  }
  // Gives the place up for a new connection: an idle one is closed as a
  // keep-alive connection is, one trickling a request is cut off.
  void evict() {
    if (finished_) return;
    if (buffer_.isEmpty() && socket_->bytesAvailable() == 0) return close_after_write();
    reset(socket_);
    finish();
  }
  // Its next answer closes it, so that a waiting connection gets its place;
  // an idle one is closed once its grace is over.
  void hand_over() {
    hand_over_ = true;
    const qint64 now = server_->clock_ms();
    if (evictable(now)) return evict();
    if (between_requests() && buffer_.isEmpty())
      timer_.start(clamp_ms(limits_.idle_grace_ms - (now - phase_start_ms_)));
  }
  // Its slow request waits for a worker: another may have the place meanwhile.
  void give_place_up() {
    if (!has_place_ || !busy_ || finished_) return;
    waited_without_place_ = true;
    drop_place();
  }
  // A waiting connection got a place: a request that waited for it runs now.
  void admit() {
    if (finished_ || has_place_) return;
    has_place_ = true;
    if (holding_) {
      holding_ = false;
      dispatch();
    }
  }

 private:
  bool between_requests() const {
    return has_place_ && served_ > 0 && !finished_ && !closing_ && !busy_ && !draining_ && !holding_ &&
           !reading_body_;
  }

  void start_phase() {
    phase_start_ms_ = server_->clock_ms();
    phase_bytes_ = 0;
  }

  void on_ready_read() {
    if (closing_) {
      socket_->readAll();
      return;
    }
    // While a request is answered the rest waits in the socket.
    if (busy_ || draining_ || holding_) return;
    read_available();
    process();
  }

  void read_available() {
    const QByteArray bytes = socket_->readAll();
    phase_bytes_ += bytes.size();
    buffer_ += bytes;
  }

  // Hands the socket the next pieces of the answer while little is queued.
  void feed() {
    while (!out_.isEmpty() && socket_->bytesToWrite() < kWriteChunk) {
      const QByteArray& front = out_.first();
      const qint64 n = std::min<qint64>(kWriteChunk, front.size() - out_offset_);
      socket_->write(front.constData() + out_offset_, n);
      out_offset_ += n;
      if (out_offset_ >= front.size()) {
        out_.removeFirst();
        out_offset_ = 0;
      }
    }
  }

  void on_bytes_written(qint64 n) {
    if (!draining_ || closing_) return;
    phase_bytes_ += n;
    feed();
    if (!out_.isEmpty() || socket_->bytesToWrite() > 0) return;
    draining_ = false;
    ++served_;
    if (!keep_after_answer_) return close_after_write();
    wait_for_request();
    read_available();
    process();
  }

  // Idle time counts against the head's deadline: a connection that sends
  // nothing holds its place no longer than one that sends slowly.
  void wait_for_request() {
    request_clock_.start();
    start_phase();
    timer_.start(hand_over_ ? std::min(limits_.idle_grace_ms, limits_.header_timeout_ms)
                            : limits_.header_timeout_ms);
  }

  void process() {
    while (!closing_ && !busy_ && !draining_ && !holding_) {
      if (!reading_body_) {
        if (buffer_.isEmpty()) return;
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
          const qsizetype first_line_end = buffer_.indexOf("\r\n");
          if (first_line_end < 0 && buffer_.size() > limits_.max_request_line) return fail(414);
          if (buffer_.size() > limits_.max_header_bytes) return fail(431);
          return;
        }
        if (end + 4 > limits_.max_header_bytes) return fail(431);
        request_ = HttpRequest();
        const HeadResult head = parse_head(buffer_.left(end), limits_, request_);
        buffer_.remove(0, end + 4);
        if (head.status != 0) return fail(head.status);
        content_length_ = head.content_length;
        keep_alive_ = head.keep_alive;
        reading_body_ = true;
        const qint64 left = limits_.request_timeout_ms - request_clock_.elapsed();
        timer_.start(clamp_ms(left));
        if (head.expect_continue && content_length_ > 0) socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
      }
      if (buffer_.size() < content_length_) return;
      request_.body = buffer_.left(content_length_);
      buffer_.remove(0, content_length_);
      reading_body_ = false;
      if (!has_place_) {
        // Waits for a place, but not for long.
        holding_ = true;
        timer_.start(std::max(1, limits_.place_wait_ms));
        return;
      }
      dispatch();
    }
  }

  void dispatch() {
    busy_ = true;
    timer_.stop();
    request_.peer_address = address_;
    server_->submit(id_, std::move(request_));
    request_ = HttpRequest();
  }

  void fail(int status) {
    HttpResponse r = HttpResponse::error(status, "bad_request", QString::fromLatin1(reason_phrase(status)));
    socket_->write(serialize(r, false));
    close_after_write();
  }

  void on_timeout() {
    if (closing_ || draining_) {
      // A peer that does not read its answer in time is cut off.
      reset(socket_);
      finish();
      return;
    }
    if (busy_) return;
    if (holding_) return answer(server_->busy_answer());
    if (reading_body_ || (!buffer_.isEmpty() && request_clock_.elapsed() >= limits_.header_timeout_ms))
      return fail(408);
    // Idle past its time, or idle while another waits for its place.
    if (buffer_.isEmpty()) return close_after_write();
    timer_.start(clamp_ms(limits_.header_timeout_ms - request_clock_.elapsed()));
  }

  void close_after_write() {
    closing_ = true;
    draining_ = false;
    buffer_.clear();
    out_.clear();
    start_phase();
    // Takes no further request: the place is free for another.
    drop_place();
    socket_->disconnectFromHost();  // sends what is queued first
    timer_.start(limits_.request_timeout_ms);
  }

  void drop_place() {
    if (!has_place_) return;
    has_place_ = false;
    server_->place_freed(address_);
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    timer_.stop();
    drop_place();
    server_->closed(id_);
    deleteLater();
  }

  QTcpSocket* socket_;
  HttpServer* server_;
  quint64 id_;
  QString address_;
  HttpLimits limits_;
  QTimer timer_;
  QElapsedTimer request_clock_;
  QByteArray buffer_;
  HttpRequest request_;
  // The answer not yet handed to the socket, and how far into its first part.
  QList<QByteArray> out_;
  qint64 out_offset_ = 0;
  qint64 phase_start_ms_ = 0;
  qint64 phase_bytes_ = 0;
  qint64 content_length_ = 0;
  int served_ = 0;  // answers written
  bool has_place_;
  bool holding_ = false;  // a whole request waits for a place
  bool hand_over_ = false;
  bool reading_body_ = false;
  bool busy_ = false;  // the handler has the request
  bool waited_without_place_ = false;
  bool draining_ = false;  // the answer is being written
  bool keep_alive_ = true;
  bool keep_after_answer_ = true;
  bool closing_ = false;
  bool finished_ = false;
};

HttpServer::HttpServer(Handler handler, HttpLimits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits) {
  pool_.setMaxThreadCount(std::max(1, limits_.worker_threads));
  slow_pool_.setMaxThreadCount(std::max(1, limits_.slow_worker_threads));
  clock_.start();
  connect(&server_, &QTcpServer::newConnection, this,
          [this] { platform::guarded("SERVICE", [this] { accept_pending(); }); });
}

HttpServer::~HttpServer() {
  server_.close();
  // Sockets still closing go with this object; their last signals must not reach it.
  for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) socket->disconnect(this);
  // Requests still queued are dropped; running ones finish before the handler's owner goes.
  for (QThreadPool* pool : {&pool_, &slow_pool_}) {
    pool->clear();
    pool->waitForDone();
  }
}

bool HttpServer::listen(quint16 port) { return server_.listen(QHostAddress(QHostAddress::LocalHost), port); }

quint16 HttpServer::port() const { return server_.serverPort(); }

QString HttpServer::error_string() const { return server_.errorString(); }

void HttpServer::close() { server_.close(); }

HttpResponse HttpServer::busy_answer() const {
  HttpResponse busy = HttpResponse::error(503, "service_busy", "The service is busy; try again in a moment.");
  busy.add_header("Retry-After", QByteArray::number(std::max(1, limits_.retry_after_seconds)));
  busy.close_connection = true;
  return busy;
}

bool HttpServer::has_room(const QString& address) const {
  const int held = per_address_.value(address);
  return connections_ < limits_.max_connections && held < limits_.max_connections_per_address &&
         (held < limits_.small_holding || limits_.max_connections - connections_ > limits_.reserved_places);
}

bool HttpServer::may_wait(const QString& address) const {
  const int waiting_here = waiting_per_address_.value(address);
  if (waiting_here >= limits_.max_waiting_per_address) return false;
  const bool holds_nothing =
      waiting_here == 0 && per_address_.value(address) == 0 && slow_waiting_per_address_.value(address) == 0;
  const int room = holds_nothing ? limits_.max_waiting : limits_.max_waiting - limits_.reserved_waiting;
  return waiting_.size() < room;
}

void HttpServer::accept_pending() {
  accept_scheduled_ = false;
  // Every socket kept open is bounded; past that, newcomers wait in the
  // listen queue rather than being reset.
  const int max_sockets = 2 * std::max(1, limits_.max_connections) + std::max(0, limits_.max_waiting) +
                          std::max(0, limits_.max_slow_waiting);
  while (live_.size() < max_sockets && refusing_ < std::max(1, limits_.max_connections)) {
    QTcpSocket* socket = server_.nextPendingConnection();
    if (!socket) return;
    const QString address = socket->peerAddress().toString();
    if (per_address_.value(address) >= limits_.max_connections_per_address)
      if (Connection* idle = slowest(&address)) idle->evict();
    if (connections_ >= limits_.max_connections)
      if (Connection* idle = slowest(nullptr)) idle->evict();
    const bool placed = has_room(address);
    if (!placed && !may_wait(address)) {
      refuse(socket);
      continue;
    }
    const quint64 id = next_id_++;
    auto* connection = new Connection(socket, this, id, address, placed);
    connection->setParent(this);
    live_.insert(id, connection);
    if (placed) {
      ++connections_;
      ++per_address_[address];
    } else {
      waiting_.append(id);
      ++waiting_per_address_[address];
      make_room(address);
    }
  }
}

HttpServer::Connection* HttpServer::slowest(const QString* address) const {
  const qint64 now = clock_ms();
  Connection* found = nullptr;
  for (Connection* connection : live_) {
    if (!connection->evictable(now) || (address && connection->address() != *address)) continue;
    if (!found || connection->slower_than(*found, now)) found = connection;
  }
  return found;
}

void HttpServer::make_room(const QString& address) {
  // An address that holds many makes room among its own connections only.
  const bool own_cap = per_address_.value(address) >= limits_.small_holding;
  // The one served longest goes first: places go round among the clients.
  Connection* pick = nullptr;
  for (Connection* connection : live_) {
    if (!connection->has_place() || connection->handing_over() ||
        (own_cap && connection->address() != address))
      continue;
    if (!pick || connection->served() > pick->served() ||
        (connection->served() == pick->served() && connection->id() < pick->id()))
      pick = connection;
  }
  if (pick) pick->hand_over();
}

void HttpServer::admit_waiting() {
  while (connections_ < limits_.max_connections) {
    // The newcomer whose address holds the fewest places, the oldest of those.
    auto pick = waiting_.end();
    int fewest = 0;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      Connection* connection = live_.value(*it);
      if (!connection) {
        it = waiting_.erase(it);
        continue;
      }
      const int held = per_address_.value(connection->address());
      if (has_room(connection->address()) && (pick == waiting_.end() || held < fewest)) {
        pick = it;
        fewest = held;
      }
      ++it;
    }
    if (pick == waiting_.end()) return;
    Connection* connection = live_.value(*pick);
    const QString address = connection->address();
    waiting_.erase(pick);
    if (--waiting_per_address_[address] <= 0) waiting_per_address_.remove(address);
    ++connections_;
    ++per_address_[address];
    connection->admit();
  }
}

void HttpServer::place_freed(const QString& address) {
  --connections_;
  auto it = per_address_.find(address);
  if (it != per_address_.end() && --it.value() <= 0) per_address_.erase(it);
  admit_waiting();
}

void HttpServer::schedule_accept() {
  if (accept_scheduled_ || !server_.hasPendingConnections()) return;
  accept_scheduled_ = true;
  QMetaObject::invokeMethod(
      this, [this] { platform::guarded("SERVICE", [this] { accept_pending(); }); }, Qt::QueuedConnection);
}

void HttpServer::refuse(QTcpSocket* socket) {
  ++refusing_;
  socket->setParent(this);
  socket->write(serialize(busy_answer(), false));
  auto done = std::make_shared<bool>(false);
  auto finish = [this, socket, done] {
    if (*done) return;
    *done = true;
    --refusing_;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    schedule_accept();
  };
  // The request is read and dropped: closing with it unread would reset the
  // connection, and the client could lose the answer with it.
  connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
  connect(socket, &QTcpSocket::bytesWritten, socket, [socket](qint64) {
    // The whole answer is out: the end of the stream tells the client so.
    if (socket->bytesToWrite() == 0) ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
  });
  connect(socket, &QTcpSocket::disconnected, this, finish);
  auto* linger = new QTimer(socket);
  linger->setSingleShot(true);
  connect(linger, &QTimer::timeout, this, finish);
  linger->start(std::max(1, limits_.refusal_linger_ms));
}

void HttpServer::submit(quint64 connection_id, HttpRequest request) {
  if (!is_slow_ || !is_slow_(request)) return start_job(connection_id, std::move(request), false);
  const QString address = request.peer_address;
  auto& queued = slow_queued_[address];
  if (queued.isEmpty() && !slow_turns_.contains(address)) slow_turns_.append(address);
  queued.append({connection_id, std::move(request)});
  slow_queued_ids_.insert(connection_id);
  dispatch_slow();
  release_waiting_places();
}

void HttpServer::release_waiting_places() {
  // Giving a place up admits a waiting newcomer, whose own slow request comes back here.
  if (releasing_places_) {
    release_again_ = true;
    return;
  }
  releasing_places_ = true;
  do {
    release_again_ = false;
    QList<quint64> ids;
    for (const QString& address : std::as_const(slow_turns_))
      for (const auto& entry : slow_queued_.value(address)) ids.append(entry.first);
    for (const quint64 id : std::as_const(ids)) {
      if (slow_waiting_.size() >= limits_.max_slow_waiting) break;
      Connection* connection = live_.value(id);
      if (!connection || !connection->has_place() || !slow_queued_ids_.contains(id) ||
          slow_waiting_.contains(id))
        continue;
      const QString address = connection->address();
      const int waiting = slow_waiting_per_address_.value(address);
      if (waiting >= limits_.max_slow_waiting_per_address) continue;
      slow_waiting_per_address_.insert(address, waiting + 1);
      slow_waiting_.insert(id);
      connection->give_place_up();
    }
  } while (release_again_);
  releasing_places_ = false;
}

bool HttpServer::take_place_back(const QString& address) {
  if (!waiting_.isEmpty() || !has_room(address)) return false;
  ++connections_;
  ++per_address_[address];
  return true;
}

double HttpServer::recent_refusals(const QString& address, qint64 now_ms) const {
  const auto it = slow_use_.constFind(address);
  if (it == slow_use_.constEnd()) return 0;
  return it->amount * std::exp2(-static_cast<double>(now_ms - it->at_ms) / kRecentRefusalsHalfLifeMs);
}

void HttpServer::dispatch_slow() {
  const int workers = std::max(1, limits_.slow_worker_threads);
  // One address never holds every slow worker.
  const int per_address = std::max(1, workers - 1);
  while (slow_in_pool_ < workers) {
    // The address whose checks were refused least lately goes first (then the one
    // asking less, then the one waiting longest): addresses that guess all the time
    // take turns, and one whose sign-ins succeed is not put behind all of them.
    const qint64 now = clock_ms();
    auto turn = slow_turns_.end();
    std::pair<double, qsizetype> fewest;
    for (auto it = slow_turns_.begin(); it != slow_turns_.end(); ++it) {
      const int running = slow_running_.value(*it);
      if (running >= per_address) continue;
      const std::pair<double, qsizetype> load{recent_refusals(*it, now),
                                              running + slow_queued_.value(*it).size()};
      if (turn == slow_turns_.end() || load < fewest) {
        turn = it;
        fewest = load;
      }
    }
    if (turn == slow_turns_.end()) return;
    const QString address = *turn;
    slow_turns_.erase(turn);
    auto queued = slow_queued_.find(address);
    if (queued == slow_queued_.end()) continue;
    auto [id, request] = queued->takeFirst();
    slow_queued_ids_.remove(id);
    forget_slow_waiting(id, address);
    // Its next one waits for its next turn, behind the other addresses.
    if (queued->isEmpty())
      slow_queued_.erase(queued);
    else
      slow_turns_.append(address);
    // A client that has gone costs no check.
    if (!live_.contains(id)) continue;
    ++slow_running_[address];
    ++slow_in_pool_;
    start_job(id, std::move(request), true);
  }
}

void HttpServer::slow_done(const QString& address, int status) {
  --slow_in_pool_;
  if (status >= 400) {
    const qint64 now = clock_ms();
    if (slow_use_.size() > 1024)
      slow_use_.removeIf(
          [&](QHash<QString, SlowUse>::iterator it) { return recent_refusals(it.key(), now) < 0.01; });
    slow_use_.insert(address, {recent_refusals(address, now) + 1, now});
  }
  auto running = slow_running_.find(address);
  if (running != slow_running_.end() && --running.value() <= 0) slow_running_.erase(running);
  dispatch_slow();
  release_waiting_places();
}

void HttpServer::forget_slow_waiting(quint64 connection_id, const QString& address) {
  if (!slow_waiting_.remove(connection_id)) return;
  auto it = slow_waiting_per_address_.find(address);
  if (it != slow_waiting_per_address_.end() && --it.value() <= 0) slow_waiting_per_address_.erase(it);
}

void HttpServer::start_job(quint64 connection_id, HttpRequest request, bool slow) {
  QThreadPool& pool = slow ? slow_pool_ : pool_;
  pool.start([this, connection_id, slow, request = std::move(request)] {
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (...) {
      response = HttpResponse::error(500, "internal_error", "The service could not answer this request.");
    }
    // The destructor waits for the pool, so this object outlives the call; a
    // queued call to a deleted object is dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        [this, connection_id, slow, address = request.peer_address,
         response = std::move(response)]() mutable {
          platform::guarded("SERVICE", [&] {
            if (slow) slow_done(address, response.status);
            deliver(connection_id, std::move(response));
          });
        },
        Qt::QueuedConnection);
  });
}

void HttpServer::deliver(quint64 connection_id, HttpResponse response) {
  // The client may have gone while its request ran.
  if (Connection* connection = live_.value(connection_id)) connection->answer(std::move(response));
}

void HttpServer::closed(quint64 connection_id) {
  Connection* connection = live_.take(connection_id);
  if (connection && waiting_.removeOne(connection_id)) {
    auto it = waiting_per_address_.find(connection->address());
    if (it != waiting_per_address_.end() && --it.value() <= 0) waiting_per_address_.erase(it);
  }
  if (connection) forget_slow_waiting(connection_id, connection->address());
  slow_queued_ids_.remove(connection_id);
  schedule_accept();
}

}  // namespace tolvan_service
