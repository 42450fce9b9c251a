#pragma once
// Requests and answers of the service's small HTTP/1.1 server.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace tolvan_service {

// Decoded "a=1&b=2" pairs (query strings and form bodies); "+" reads as a blank.
class FormFields {
 public:
  static FormFields parse(const QByteArray& encoded);
  // The first value of the key; empty when absent.
  QString value(const QString& key) const;
  bool contains(const QString& key) const;

 private:
  QList<QPair<QString, QString>> fields_;
};

struct HttpRequest {
  QByteArray method;  // as sent, e.g. "GET"
  QByteArray target;  // the raw request target, path and query
  QString path;       // percent-decoded, without the query
  FormFields query;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, values trimmed
  QByteArray body;
  // The client's address as text ("127.0.0.1"); empty when not known.
  QString peer_address;

  // The first value of a header (name in lower case); empty when absent.
  QByteArray header(const QByteArray& lower_name) const;
  bool has_header(const QByteArray& lower_name) const;
};

struct HttpResponse {
  int status = 200;
  QByteArray content_type;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  bool close_connection = false;

  void add_header(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }

  static HttpResponse json(int status, const QJsonObject& object);
  // A whole HTML document; the caller escapes every value it puts in.
  static HttpResponse html(int status, const QString& document);
  static HttpResponse error(int status, const QString& code, const QString& message);
};

QByteArray reason_phrase(int status);

}  // namespace tolvan_service
