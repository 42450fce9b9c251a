// The service's HTTP/1.1 reader against malformed and oversized requests.
#include "platform/errors.h"
#include "service_fixture.h"

using service_test::ServiceTest;

namespace {

// Offset 9 is just past "HTTP/1.1 ", so mid(9, 3) takes the three status digits: 200 in the
// example below. An empty reply, or one with another status line, gives 0, which no test expects,
// so a connection dropped without an answer fails the comparison.
int status_of(const QByteArray& response) {
  // "HTTP/1.1 200 OK"
  return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}

}  // namespace

TEST_F(ServiceTest, MalformedRequestsGetAnErrorAndAClosedConnection) {
  // Two ways to ask too much of the header reader. This is one field of 40 KiB, while the 150
  // short fields below come to about 1.5 KB, so their 431 has to come from the number of fields
  // and not from their size.
  const QByteArray big_header = "X-Filler: " + QByteArray(40 * 1024, 'a') + "\r\n";
  QByteArray many_headers;
  for (int i = 0; i < 150; ++i) many_headers += "X-H" + QByteArray::number(i) + ": 1\r\n";
  // The framing cases post to /x and still expect 400, so bad framing is reported ahead of any
  // answer about the path. The 413 case sends no body at all: the declared Content-Length alone
  // must be enough for the refusal.
  const QList<QPair<QByteArray, int>> cases = {
      {"GET /forgot-password HTTP/1.1\r\nHost: 127.0.0.1\r\n" + big_header + "\r\n", 431},
      {"GET /forgot-password HTTP/1.1\r\nHost: 127.0.0.1\r\n" + many_headers + "\r\n", 431},
      {"GET /" + QByteArray(10 * 1024, 'p') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
      {"POST /api/analytics/events HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999\r\n\r\n", 413},
      {"POST /api/analytics/events HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       501},
      {"POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"GET /forgot-password HTTP/1.1\r\n\r\n", 400},                                     // no Host
      {"GET /forgot-password HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},               // two Hosts
      {"GET /forgot-password HTTP/1.1\r\nHost: 127.0.0.1\r\n folded\r\n\r\n", 400},       // obsolete folding
      {"GET /forgot-password HTTP/1.1\nHost: 127.0.0.1\r\n\r\n", 400},                    // bare LF
      {"GET http://127.0.0.1/forgot-password HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},  // absolute form
      {"GET /forgot-password HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 505},
      {"GET /forgot-password HTTP/1.1\r\nBad Name: x\r\nHost: 127.0.0.1\r\n\r\n", 400},
  };
  for (const auto& [request, expected] : cases) {
    const QByteArray response = raw_exchange(request);
    // The request is cut to 80 bytes in the failure message because some of these are tens of
    // kilobytes long.
    EXPECT_EQ(status_of(response), expected) << request.left(80).constData();
    // After a request that can't be framed, nobody can tell where the next one begins, so the
    // connection must not be reused.
    EXPECT_TRUE(response.contains("Connection: close"));
  }
}

// Both requests go out in one piece. The first relies on HTTP/1.1 keeping the connection open by
// default, and the second asks for the close that ends the exchange.
TEST_F(ServiceTest, KeepAliveAnswersPipelinedRequestsInOrder) {
  const QByteArray body = R"({"app_version":"9.9"})";
  const QByteArray requests =
      "GET /forgot-password HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "POST /api/saas/app-version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const QByteArray response = raw_exchange(requests);
  // Searching from 1 skips the status line at offset 0, so this finds the start of the second
  // reply. The assert matters: with -1 the left and mid calls below would no longer split the two
  // answers.
  const qsizetype second = response.indexOf("HTTP/1.1 ", 1);
  ASSERT_GT(second, 0);
  EXPECT_EQ(status_of(response), 200);
  EXPECT_TRUE(response.left(second).contains("Forgot your password?"));
  EXPECT_TRUE(response.left(second).contains("Connection: keep-alive"));
  EXPECT_EQ(status_of(response.mid(second)), 200);
  EXPECT_TRUE(response.mid(second).contains("\"latest_version\":\"9.9\""));
}

TEST_F(ServiceTest, OnlyLoopbackHostNamesAreAnswered) {
  // A page whose own name was pointed at 127.0.0.1 sends its name as Host.
  EXPECT_EQ(status_of(raw_exchange(
                "GET /register HTTP/1.1\r\nHost: evil.example:8765\r\nConnection: close\r\n\r\n")),
            403);
  // A port is optional, but after the name or the closing bracket only a colon and digits pass. A
  // prefix test would let "localhost.evil.example" through, and reading leading digits only would
  // accept "[::1]:80evil".
  const QList<QPair<QByteArray, int>> hosts = {
      {"127.0.0.1:8765", 200},         {"localhost", 200},        {"[::1]:8765", 200},
      {"[::1]evil.example", 403},      {"[::1]:80evil", 403},     {"localhost:", 403},
      {"localhost.evil.example", 403}, {"127.0.0.1:8765:1", 403},
  };
  for (const auto& [host, expected] : hosts)
    EXPECT_EQ(
        status_of(raw_exchange("GET /register HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")),
        expected)
        << host.constData();
  // HTTP/1.0 may leave Host out; the name can't be checked then.
  EXPECT_EQ(status_of(raw_exchange("GET /register HTTP/1.0\r\n\r\n")), 400);
}

// The path is percent-decoded before it is logged, so %0A and %E2%80%A8 become real line breaks
// and %00 a real NUL, and each must come out escaped.
TEST_F(ServiceTest, LoggedPathsCannotForgeOrCutLines) {
  raw_exchange(
      "GET /a%0AGET%20/forged%20200%0D%00cut%E2%80%A8\\x0a%251 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
      "close\r\n\r\n");
  const QStringList lines = log_lines();
  ASSERT_FALSE(lines.isEmpty());
  const QString line = lines.last();
  // A typed backslash is doubled, which keeps the literal \x0a in the request apart from the
  // escape written for a real newline. %251 is decoded once, to %1, and stays as it is although it
  // looks like a QString::arg marker.
  EXPECT_EQ(line, QStringLiteral("GET /a\\x0aGET /forged 200\\x0d\\x00cut\\u2028\\\\x0a%1 404"));
  for (const QString& l : lines)
    for (QChar c : l) EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x2028) << l.toStdString();
}

TEST_F(ServiceTest, ListensOnLoopbackOnlyAndReportsABusyPort) {
  tolvan_service::ServiceConfig config;
  QTemporaryDir dir;
  // The second service has a directory of its own, so the port is the one thing it shares with the
  // running service and the one reason left for start() to throw.
  config.data_dir = dir.path();
  config.port = service_->port();
  config.pbkdf2_iterations = 1000;
  tolvan_service::TolvanService second(config);
  EXPECT_THROW(second.start(), RuntimeError);

  QTcpSocket outside;
  QEventLoop loop;
  QObject::connect(&outside, &QTcpSocket::connected, &loop, &QEventLoop::quit);
  QObject::connect(&outside, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  // Ends the wait when the network drops the attempt silently. It also covers an error raised
  // inside connectToHost, before exec(): a quit() that comes that early doesn't stop the loop.
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  // Any address of this machine that is not loopback must not reach the service.
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    // The first IPv4 address that isn't loopback is enough, hence the break below. A machine
    // without one skips this check.
    if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) continue;
    outside.connectToHost(address, service_->port());
    loop.exec();
    EXPECT_NE(outside.state(), QAbstractSocket::ConnectedState) << address.toString().toStdString();
    outside.abort();
    break;
  }
}

TEST(ServicePortSetting, FlagThenEnvironmentThenDefault) {
  // The variable may be inherited from the shell that runs the tests, so it is cleared before the
  // default is checked.
  qunsetenv("TOLVAN_SERVICE_PORT");
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service"}), tolvan_service::kDefaultPort);
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service", "--port", "9000"}), 9000);
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service", "--port=9001"}), 9001);
  qputenv("TOLVAN_SERVICE_PORT", "9100");
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service"}), 9100);
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service", "--port", "9000"}), 9000);
  // A value that is present but unusable gives nullopt and not the default, so a mistyped setting
  // doesn't quietly start the service on another port. 70000 is refused likewise, being above
  // 65535.
  qputenv("TOLVAN_SERVICE_PORT", "http");
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service"}), std::nullopt);
  EXPECT_EQ(tolvan_service::port_setting({"tolvan-service", "--port", "70000"}), std::nullopt);
  // The environment belongs to the whole process, so a value left here would reach later tests.
  qunsetenv("TOLVAN_SERVICE_PORT");
}
