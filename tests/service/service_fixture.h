/*
 * Runs a real service in the test's own process and talks to it over loopback sockets. post_json
 * and post_form end in send, which spins an event loop until the answer is in and returns it as a
 * Reply. An account takes register_account, then sign_in for a token, then auth to turn it into
 * the headers that workspace calls such as register_device carry. Client and server share the
 * thread, so a helper that blocked without running events would never see an answer.
 */
#pragma once
// A service on an ephemeral loopback port with its own data folder, and small
// HTTP helpers that wait on the event loop (the server runs on this thread).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <mutex>

#include "service/tolvan_service.h"

namespace service_test {

// Status stays 0 when no HTTP answer came, as after a refused connection; json() gives an empty
// object for a body that is not a JSON object.
struct Reply {
  int status = 0;
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;
  QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
  QByteArray header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
};

// Runs the event loop until the condition holds or 30 s pass (a loaded machine can take
// seconds for a refused connection to be reported; a holding condition returns at once).
inline bool wait_until(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { start_service(); }

  void start_service(std::function<UtcTime()> now = nullptr,
                     const std::function<void(tolvan_service::ServiceConfig&)>& adjust = nullptr) {
    ASSERT_TRUE(data_.isValid());
    tolvan_service::ServiceConfig config;
    config.data_dir = data_.path() + QStringLiteral("/service");
    config.port = 0;
    config.pbkdf2_iterations = 1000;  // the stored hash names its own count
    config.now = std::move(now);
    config.log = [this](const QString& line) {
      std::lock_guard lock(log_mutex_);
      log_lines_.append(line);
    };
    // Runs after the defaults are set, so a test can override any of them, the clock and log
    // included.
    if (adjust) adjust(config);
    // The new service is built before the assignment destroys an old one, so a test that restarts
    // on the same data folder resets service_ first.
    service_ = std::make_unique<tolvan_service::TolvanService>(config);
    service_->start();
    // Port 0 above asks the system for a free port; start() must have found the real one before
    // url() is of use.
    ASSERT_NE(service_->port(), 0);
  }

  QString url(const QString& path) const { return service_->origin() + path; }

  Reply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
             const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request{QUrl(url(path))};
    // A stalled transfer is aborted after 10 s, which still emits finished, so the loop below
    // ends.
    request.setTransferTimeout(10000);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = method == "GET"    ? nam_.get(request)
                           : method == "POST" ? nam_.post(request, body)
                                              : nam_.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and exec() would then
    // never return.
    if (!reply->isFinished()) loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return out;
  }

  Reply post_json(const QString& path, const QJsonObject& body,
                  const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
  }

  Reply post_form(const QString& path, const QList<QPair<QString, QString>>& fields,
                  QList<QPair<QByteArray, QByteArray>> headers = {}) {
    QByteArray body;
    for (const auto& [k, v] : fields) {
      if (!body.isEmpty()) body += '&';
      body += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    // Appended last, so it replaces a Content-Type from the caller, and its presence keeps send
    // from choosing JSON.
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    return send("POST", path, body, headers);
  }

  // Sends raw bytes and collects everything until the server closes (or 5 s pass).
  QByteArray raw_exchange(const QByteArray& data) {
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(data); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"), service_->port());
    loop.exec();
    received += socket.readAll();
    return received;
  }

  void register_account(const QString& email, const QString& password) {
    const Reply r = post_form("/register", {{"email", email}, {"password", password}});
    // ASSERT leaves only this helper; a test that must stop here wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(r.status, 201) << r.body.constData();
  }

  QString sign_in(const QString& email, const QString& password) {
    const Reply r =
        post_json("/api/auth/login", {{"email", email}, {"password", password}, {"device_id", "dev"}});
    // ASSERT needs a void function, so a failed sign-in is only recorded here; the token is empty
    // if the body holds none, and callers check for that.
    EXPECT_EQ(r.status, 200) << r.body.constData();
    return r.json().value("sessionToken").toString();
  }

  static QList<QPair<QByteArray, QByteArray>> auth(const QString& token, const QString& device) {
    return {{"Authorization", "Bearer " + token.toLatin1()}, {"X-Device-Id", device.toUtf8()}};
  }

  Reply register_device(const QString& token, const QString& device, const QString& name = "Desk") {
    return post_json("/api/v1/workspace/devices/register",
                     {{"device_id", device},
                      {"platform", "Linux"},
                      {"device_name", name},
                      {"app_version", "2.5.1"},
                      {"push_token", QJsonValue()}},
                     auth(token, device));
  }

  QStringList log_lines() {
    std::lock_guard lock(log_mutex_);
    return log_lines_;
  }

  QTemporaryDir data_;
  std::mutex log_mutex_;
  QStringList log_lines_;
  // Declared after the data folder and the log members, so it is destroyed before them and its log
  // callback can use them to the end.
  std::unique_ptr<tolvan_service::TolvanService> service_;
  QNetworkAccessManager nam_;
};

}  // namespace service_test
