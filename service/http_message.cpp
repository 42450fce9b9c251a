/*
 * Decodes form pairs, looks up fields and headers, and builds the service's answers. Pairs stay in
 * a list in the order sent, duplicates included, so a lookup scans from the front and stops at the
 * first match. The json, html and error builders only fill in an HttpResponse; the server adds the
 * length and connection headers when it writes the answer.
 */
#include "service/http_message.h"

#include <QJsonDocument>

namespace tolvan_service {

FormFields FormFields::parse(const QByteArray& encoded) {
  FormFields out;
  for (const QByteArray& part : encoded.split('&')) {
    if (part.isEmpty()) continue;
    // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c", and "a" alone gives an
    // empty value.
    const qsizetype eq = part.indexOf('=');
    QByteArray key = eq < 0 ? part : part.left(eq);
    QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
    // Blanks go in before percent-decoding, so that an encoded plus, "%2B", survives as "+".
    key.replace('+', ' ');
    value.replace('+', ' ');
    // Decoding after the splits keeps "%26" and "%3D" as data instead of separators.
    out.fields_.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                        QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
  }
  return out;
}

// A key sent with no value also gives an empty string; contains tells the two apart.
QString FormFields::value(const QString& key) const {
  for (const auto& [k, v] : fields_)
    if (k == key) return v;
  return {};
}

bool FormFields::contains(const QString& key) const {
  for (const auto& field : fields_)
    if (field.first == key) return true;
  return false;
}

// The comparison is exact, so a name with capitals finds nothing: parse_head stores the names
// lowered.
QByteArray HttpRequest::header(const QByteArray& lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

bool HttpRequest::has_header(const QByteArray& lower_name) const {
  for (const auto& header : headers)
    if (header.first == lower_name) return true;
  return false;
}

HttpResponse HttpResponse::json(int status, const QJsonObject& object) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return r;
}

HttpResponse HttpResponse::html(int status, const QString& document) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = document.toUtf8();
  // The pages carry forms with a password: no framing, no scripts, no outside loads.
  r.add_header("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
  // Repeats the framing ban for browsers that do not know frame-ancestors.
  r.add_header("X-Frame-Options", "DENY");
  r.add_header("Referrer-Policy", "no-referrer");
  return r;
}

HttpResponse HttpResponse::error(int status, const QString& code, const QString& message) {
  return json(status, QJsonObject{{"success", false}, {"error", code}, {"message", message}});
}

QByteArray reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      // An unlisted status still gets a phrase: 418 goes out as "HTTP/1.1 418 Status".
      return "Status";
  }
}

}  // namespace tolvan_service
