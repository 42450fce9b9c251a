#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the local service. It reads untrusted
// input, so every part of a request is bounded: the request line, the header
// section, the number of headers, the body, the connections, the time a
// request may take to arrive and the time its answer may take to leave. Bodies
// need Content-Length (no chunked uploads).
//
// Sockets live on the thread that owns the server; the handler runs on a
// bounded pool of worker threads, so a slow request (a password hash, a busy
// database) never holds up the others. A connection takes its next request
// only once the answer to the previous one is written, so answers keep the
// order of the requests, a client that does not read stops being read, and a
// connection holds at most one answer (handed to the socket a piece at a time).
//
// Every local client shares 127.0.0.1, so the caps alone would let one program
// that holds its places shut the others out. When a cap is reached, an idle
// keep-alive connection (or one trickling a later request) makes room for the
// new one; a connection with a request in progress, or a new one still within
// its first request's deadline, is never cut off. Otherwise the newcomer waits
// a moment for a place, and the connection that has been served longest is
// closed after its current answer to hand its place over; a newcomer that
// gets no place in time, or finds the waiting places full, is answered 503
// with Retry-After once its request is read. The last places are kept for
// addresses that hold few, and a freed place goes to the newcomer whose address
// holds the fewest. Password checks and other slow requests of one address
// never take every slow worker, and the addresses take turns at them, one whose
// checks were refused lately behind one whose were not. A
// connection whose slow request waits for a worker gives its place up while it
// waits (a few per address and a bounded number in all; past those it keeps
// it), so checks queued from many addresses never hold the places a newcomer
// needs; after its answer it keeps the connection only if a place is free and
// no newcomer waits for one.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QThreadPool>
#include <functional>

#include "service/http_message.h"

namespace tolvan_service {

struct HttpLimits {
  int max_request_line = 8 * 1024;
  int max_header_bytes = 32 * 1024;  // the whole header section
  int max_headers = 100;
  qint64 max_body_bytes = 4 * 1024 * 1024;
  int max_connections = 64;
  // One address may hold this many of them, so a trickle from one client
  // cannot take every place.
  int max_connections_per_address = 32;
  // The last places go only to addresses that hold fewer than small_holding,
  // so that a few addresses holding many cannot take them all.
  int reserved_places = 8;
  int small_holding = 4;
  // The request line and headers must arrive this long after the connection
  // opened or its previous answer was written; one that sends nothing is
  // closed then too.
  int header_timeout_ms = 10000;
  // The whole request (with its body) must arrive in this time, counted the
  // same way.
  int request_timeout_ms = 30000;
  // An answer must be read at this average rate after a grace: a client gets
  // write_grace_ms plus the answer's size at this rate, then it is cut off.
  qint64 min_write_bytes_per_second = 64 * 1024;
  int write_grace_ms = 10000;
  // Newcomers over the caps that may wait for a place, in all and per address.
  int max_waiting = 256;
  int max_waiting_per_address = 128;
  // The last of the waiting list go only to a newcomer whose address holds
  // nothing yet (no place, nobody waiting), as the last places do.
  int reserved_waiting = 32;
  // How long a waiting newcomer's whole request may wait for a place.
  int place_wait_ms = 2000;
  // A keep-alive connection idle this long may be closed for a newcomer; one
  // idle for less is closed after its next answer instead.
  int idle_grace_ms = 250;
  // A connection refused over the caps gets 503 with this Retry-After (seconds),
  // then is closed once it has read it, or after refusal_linger_ms.
  int retry_after_seconds = 1;
  int refusal_linger_ms = 2000;
  // Threads that run the handler, and those that run the requests marked slow
  // (password checks), so a queue of slow requests never delays the cheap ones.
  int worker_threads = 4;
  int slow_worker_threads = 4;
  // Connections whose slow request waits for a slow worker without holding a
  // place, per address and in all.
  int max_slow_waiting_per_address = 4;
  int max_slow_waiting = 128;
};

class HttpServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using Filter = std::function<bool(const HttpRequest&)>;

  explicit HttpServer(Handler handler, HttpLimits limits = {}, QObject* parent = nullptr);
  ~HttpServer() override;

  // Listens on 127.0.0.1 only; port 0 picks a free one. False with error_string() on failure.
  bool listen(quint16 port);
  quint16 port() const;
  QString error_string() const;
  void close();
  // Connections that hold a place.
  int connection_count() const { return connections_; }
  // Connections whose slow request waits for a worker without a place.
  int slow_waiting_count() const { return static_cast<int>(slow_waiting_.size()); }
  // Newcomers waiting for a place.
  int waiting_count() const { return static_cast<int>(waiting_.size()); }
  // Requests for which the filter says true run on the slow workers.
  void set_slow_requests(Filter filter) { is_slow_ = std::move(filter); }

 private:
  class Connection;
  friend class Connection;

  void accept_pending();
  bool has_room(const QString& address) const;
  // Whether a newcomer from this address may wait for a place.
  bool may_wait(const QString& address) const;
  // The evictable connection that has moved the fewest bytes per second in
  // what it is doing now; of one address when given.
  Connection* slowest(const QString* address) const;
  // Evicts an idle connection for the waiting newcomer of the address, or
  // asks one in progress to close after its answer.
  void make_room(const QString& address);
  // Gives the free places to waiting connections, first come first served.
  void admit_waiting();
  void place_freed(const QString& address);
  // Takes the connections left in the listen queue once there is room again.
  void schedule_accept();
  // 503 with Retry-After, closing the connection.
  HttpResponse busy_answer() const;
  // Answers 503 and closes without taking a place.
  void refuse(QTcpSocket* socket);
  qint64 clock_ms() const { return clock_.elapsed(); }
  // Runs the handler on a worker; the answer comes back to deliver() on this thread.
  void submit(quint64 connection_id, HttpRequest request);
  void start_job(quint64 connection_id, HttpRequest request, bool slow);
  // A slow request of the address ended: the next one waiting starts. One
  // answered with an error (a refused password) counts against the address.
  void slow_done(const QString& address, int status);
  // Starts waiting slow requests while a slow worker is free, the addresses taking
  // turns, so that many addresses' checks do not hold up another's for long.
  void dispatch_slow();
  // The slow requests of the address refused lately, each counting less as it ages.
  double recent_refusals(const QString& address, qint64 now_ms) const;
  // Lets queued slow requests give their places up while the bounds allow.
  void release_waiting_places();
  // A connection whose slow request waited without a place takes one back for
  // its next request, if one is free and no newcomer waits for it.
  bool take_place_back(const QString& address);
  void forget_slow_waiting(quint64 connection_id, const QString& address);
  void deliver(quint64 connection_id, HttpResponse response);
  void closed(quint64 connection_id);

  Handler handler_;
  HttpLimits limits_;
  QTcpServer server_;
  Filter is_slow_;
  QThreadPool pool_;
  QThreadPool slow_pool_;
  QHash<quint64, Connection*> live_;  // with a place, waiting for one, or closing
  QHash<QString, int> per_address_;   // places held
  QList<quint64> waiting_;            // oldest first
  QHash<QString, int> waiting_per_address_;
  // Slow requests of an address in the slow pool, and those waiting; the addresses
  // with waiting ones in the order of their turns.
  QHash<QString, int> slow_running_;
  QHash<QString, QList<QPair<quint64, HttpRequest>>> slow_queued_;
  QList<QString> slow_turns_;
  QSet<quint64> slow_queued_ids_;
  struct SlowUse {
    double amount = 0;
    qint64 at_ms = 0;
  };
  QHash<QString, SlowUse> slow_use_;
  // Queued slow requests whose connections gave their places up, and their addresses.
  QSet<quint64> slow_waiting_;
  QHash<QString, int> slow_waiting_per_address_;
  bool releasing_places_ = false;
  bool release_again_ = false;
  int slow_in_pool_ = 0;
  quint64 next_id_ = 1;
  int connections_ = 0;
  int refusing_ = 0;  // 503 answers still on their way out
  bool accept_scheduled_ = false;
  QElapsedTimer clock_;
};

}  // namespace tolvan_service
