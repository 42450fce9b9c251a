#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the local service. It reads untrusted
// input, so every part of a request is bounded: the request line, the header
// section, the number of headers, the body, the connections and the time a
// request may take. Bodies need Content-Length (no chunked uploads).
#include <QObject>
#include <QTcpServer>
#include <functional>

#include "service/http_message.h"

namespace tolvan_service {

struct HttpLimits {
  int max_request_line = 8 * 1024;
  int max_header_bytes = 32 * 1024;  // the whole header section
  int max_headers = 100;
  qint64 max_body_bytes = 4 * 1024 * 1024;
  int max_connections = 64;
  // A request must be complete this long after the previous one (or the
  // connection) began; an idle connection is closed after it too.
  int request_timeout_ms = 30000;
  // A client that reads no answers while sending more requests is dropped.
  qint64 max_pending_output = 16 * 1024 * 1024;
};

class HttpServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler, HttpLimits limits = {}, QObject* parent = nullptr);
  ~HttpServer() override;

  // Listens on 127.0.0.1 only; port 0 picks a free one. False with error_string() on failure.
  bool listen(quint16 port);
  quint16 port() const;
  QString error_string() const;
  void close();
  int connection_count() const { return connections_; }

 private:
  void accept_pending();

  Handler handler_;
  HttpLimits limits_;
  QTcpServer server_;
  int connections_ = 0;
};

}  // namespace tolvan_service
