// Accounts, sign-in, the browser sign-in, the version policy, usage events and
// the service's web pages.
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>

#include "service/service_email.h"
#include "service/tolvan_service.h"

namespace tolvan_service {

namespace {

// Answers account, sign-in, version and usage requests with JSON or HTML, passing state from one
// request to the next through database rows. A browser sign-in takes three steps:
// api_browser_start inserts a row and returns a request id and a code, page_browser_sign_in finds
// the row by the code and writes a session id into it, and api_browser_status finds it by the
// digest of the request id and trades the session for a token. Both password paths take an
// attempt, check the credentials, give the attempt back and open a session, in that order.
constexpr int kMinPasswordLength = 8;
// Counted in UTF-16 units, as QString::size() does. Registration and check_credentials must share
// this limit: with a lower one at sign-in, an account could be made whose password is turned away
// before it is compared.
constexpr int kMaxPasswordLength = 1024;
constexpr int kMaxEmailLength = 254;
// A larger batch is refused whole with 413; it is not cut down to this size.
constexpr int kMaxEventsPerBatch = 1000;
// Distinct (product, event) rows kept; names past them are counted under one more row.
constexpr int kMaxEventNames = 1000;
// Used as both product and event name, so everything past the limit shares one row and the table
// holds at most kMaxEventNames rows plus this one.
constexpr const char* kOverflowEventName = "_overflow";

// A loose check of form that asks for no dot in the domain. Spaces and control characters are
// refused anywhere in the address.
bool is_plausible_email(const QString& email) {
  if (email.isEmpty() || email.size() > kMaxEmailLength || has_hidden_characters(email)) return false;
  for (QChar c : email)
    if (c.isSpace() || c.category() == QChar::Other_Control) return false;
  // There must be text on both sides of the last "@". "a@b" passes with at = 1 and size 3; "@b"
  // gives 0, "a@" gives the last index and an address without the sign gives -1, so all three
  // fail.
  const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
  return at > 0 && at < email.size() - 1;
}

// Gives nothing both for malformed JSON and for valid JSON that is not an object, such as "[1]".
// In the returned object a missing field or one of another type reads as an empty string through
// toString(), so callers need only test for emptiness.
std::optional<QJsonObject> json_body(const HttpRequest& request) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// Compares the start only, since a client may add a parameter such as "; charset=UTF-8" after the
// type.
bool is_form(const HttpRequest& request) {
  return request.header("content-type").toLower().startsWith("application/x-www-form-urlencoded");
}

qint64 epoch_seconds(const UtcTime& t) { return t.micros() / 1000000; }

// The languages the program shows its pages in; the registration page follows
// the program's interface language ("?lang=he"), English otherwise.
struct PageTexts {
  // Also the value of "?lang=" in the form's action, so it must be one that page_texts() maps back
  // to the same table. page() puts lang and dir into the HTML unescaped, so both must stay plain
  // literals.
  const char* lang;
  const char* dir;
  const char* register_title;
  const char* email;
  const char* password;
  const char* create;
  const char* password_note;  // %1: the shortest password
  const char* invalid_email;
  const char* password_length;  // %1 to %2 characters
  const char* too_many;
  const char* exists;
  const char* created_title;
  const char* created_text;  // %1: the address
  const char* not_allowed;
  const char* own_page_only;
  const char* from_its_page;
};

// The strings are matched to the fields of PageTexts by position. As every field has the same
// type, two swapped strings still compile, and one left out at the end becomes a null pointer. A
// new field needs its text at the same place in all three tables, with the same %1 and %2 markers.
const PageTexts kEnglish = {
    "en",
    "ltr",
    "Create your account",
    "E-mail",
    "Password",
    "Create account",
    "The password needs at least %1 characters.",
    "Enter a valid e-mail address.",
    "The password needs %1 to %2 characters.",
    "Too many attempts. Wait a moment and try again.",
    "An account with this e-mail already exists.",
    "Account created",
    "Your account %1 is ready. Return to Tolvan Docs and sign in with this e-mail and "
    "password.",
    "Not allowed",
    "This form can only be sent from its own page.",
    "Send this form from its page."};

const PageTexts kHebrew = {"he",
                           "rtl",
                           "יצירת חשבון",
                           "דוא״ל",
                           "סיסמה",
                           "יצירת חשבון",
                           "הסיסמה צריכה לכלול לפחות %1 תווים.",
                           "יש להזין כתובת דוא״ל תקינה.",
                           "הסיסמה צריכה לכלול בין %1 ל-%2 תווים.",
                           "יותר מדי ניסיונות. יש להמתין רגע ולנסות שוב.",
                           "כבר קיים חשבון עם כתובת הדוא״ל הזו.",
                           "החשבון נוצר",
                           "החשבון %1 מוכן. חזרו ל-Tolvan Docs והתחברו עם כתובת הדוא״ל והסיסמה האלה.",
                           "לא מותר",
                           "ניתן לשלוח טופס זה רק מהדף שלו.",
                           "יש לשלוח טופס זה מהדף שלו."};

const PageTexts kArabic = {
    "ar",
    "rtl",
    "إنشاء حساب",
    "البريد الإلكتروني",
    "كلمة المرور",
    "إنشاء الحساب",
    "يجب أن تتكون كلمة المرور من %1 أحرف على الأقل.",
    "أدخل عنوان بريد إلكتروني صالحاً.",
    "يجب أن تتكون كلمة المرور من %1 إلى %2 حرفاً.",
    "محاولات كثيرة جداً. انتظر قليلاً ثم حاول مرة أخرى.",
    "يوجد حساب بهذا البريد الإلكتروني بالفعل.",
    "تم إنشاء الحساب",
    "حسابك %1 جاهز. عد إلى Tolvan Docs وسجّل الدخول بهذا البريد الإلكتروني وكلمة المرور.",
    "غير مسموح",
    "لا يمكن إرسال هذا النموذج إلا من صفحته.",
    "أرسل هذا النموذج من صفحته."};

// The match is exact, so "HE" or an unknown language gets English. The reference is to a table
// with static lifetime, so callers may keep it for the whole request.
const PageTexts& page_texts(const HttpRequest& request) {
  const QString lang = request.query.value(QStringLiteral("lang"));
  if (lang == QLatin1String("he")) return kHebrew;
  if (lang == QLatin1String("ar")) return kArabic;
  return kEnglish;
}

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The title is escaped here, but the body goes in as markup: callers must escape every value they
// put into it.
QString page(const QString& title, const QString& body, const PageTexts& texts = kEnglish) {
  static const QString kTemplate = QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"%3\" dir=\"%4\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>%1 - Tolvan Docs</title><style>"
      "body{font-family:system-ui,sans-serif;background:#f4f6f8;color:#1f2937;margin:0}"
      "main{max-width:420px;margin:48px auto;background:#fff;border:1px solid "
      "#e0e4e8;border-radius:12px;padding:28px}"
      "h1{font-size:22px;margin:0 0 16px}label{display:block;margin:12px 0 4px;font-weight:600}"
      "input{width:100%;box-sizing:border-box;padding:9px;border:1px solid "
      "#d0d7de;border-radius:8px;font-size:15px}"
      "button{margin-top:18px;width:100%;padding:10px;border:0;border-radius:8px;background:#2c5f8a;color:#"
      "fff;"
      "font-size:15px;font-weight:600}.error{color:#b91c1c}.note{color:#6c757d;font-size:14px}"
      "</style></head><body><main><h1>%1</h1>%2</main></body></html>\n");
  // One arg() call with all four values fills the markers in a single pass, so a "%2" inside the
  // title or a typed address in the body stays as it is. Chained calls would search the inserted
  // text again. The "%" in the style's "width:100%;" is left alone because no digit follows it.
  return kTemplate.arg(title.toHtmlEscaped(), body, QLatin1String(texts.lang), QLatin1String(texts.dir));
}

// An empty message gives no paragraph at all, so the same form serves both the first view and the
// one shown again after an error.
QString error_line(const QString& message) {
  return message.isEmpty() ? QString()
                           : QStringLiteral("<p class=\"error\">%1</p>").arg(message.toHtmlEscaped());
}

// Shows the address again after an error but never the password. With "?lang=fr" the texts are
// English and the form posts to "/register?lang=en"; without the parameter it posts to plain
// "/register".
QString register_form(const QString& email, const QString& message, const PageTexts& texts,
                      bool language_asked) {
  // Sent back in the language of the page it came from.
  const QString action = language_asked ? QStringLiteral("/register?lang=") + QLatin1String(texts.lang)
                                        : QStringLiteral("/register");
  // The note's own %1 is filled with the shortest length before the note goes in as %7. The
  // minlength attribute only helps in the browser; page_register() checks the length again.
  return page(text(texts.register_title),
              error_line(message) +
                  QStringLiteral(
                      "<form method=\"post\" action=\"%3\">"
                      "<label for=\"email\">%4</label>"
                      "<input id=\"email\" name=\"email\" type=\"email\" dir=\"ltr\" autocomplete=\"email\" "
                      "required value=\"%1\">"
                      "<label for=\"password\">%5</label>"
                      "<input id=\"password\" name=\"password\" type=\"password\" dir=\"ltr\" "
                      "autocomplete=\"new-password\" minlength=\"%2\" required>"
                      "<button type=\"submit\">%6</button></form>"
                      "<p class=\"note\">%7</p>")
                      // One pass: a "%1" in the e-mail must stay as typed.
                      .arg(email.toHtmlEscaped(), QString::number(kMinPasswordLength), action.toHtmlEscaped(),
                           text(texts.email).toHtmlEscaped(), text(texts.password).toHtmlEscaped(),
                           text(texts.create).toHtmlEscaped(),
                           text(texts.password_note).arg(kMinPasswordLength).toHtmlEscaped()),
              texts);
}

// The code travels in a hidden field, so the posted form finds the same waiting row as the link
// did. Code and address come from the request and are escaped, and both go in by one arg() call
// for the same reason as in page().
QString browser_form(const QString& code, const QString& email, const QString& message) {
  return page(
      QStringLiteral("Sign in to Tolvan Docs"),
      error_line(message) +
          QStringLiteral("<form method=\"post\" action=\"/auth/browser\">"
                         "<input type=\"hidden\" name=\"code\" value=\"%1\">"
                         "<label for=\"email\">E-mail</label>"
                         "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required "
                         "value=\"%2\">"
                         "<label for=\"password\">Password</label>"
                         "<input id=\"password\" name=\"password\" type=\"password\" "
                         "autocomplete=\"current-password\" required>"
                         "<button type=\"submit\">Sign in</button></form>"
                         "<p class=\"note\">No account yet? <a href=\"/register\">Create one</a>.</p>")
              .arg(code.toHtmlEscaped(), email.toHtmlEscaped()));
}

// Escapes the text, so it suits plain sentences only. A page that needs markup in its body calls
// page() itself, as the end of page_register() does.
HttpResponse page_response(int status, const QString& title, const QString& text,
                           const PageTexts& texts = kEnglish) {
  return HttpResponse::html(status,
                            page(title, QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()), texts));
}

}  // namespace

bool TolvanService::same_origin(const HttpRequest& request) const {
  // Browsers send Origin with every cross-site request and every form post; a
  // request from another site is refused. Programs send none.
  if (!request.has_header("origin")) return true;
  // The port is part of the comparison, so a page served from another port of this machine is
  // refused. So is the literal "null" that browsers send for a sandboxed page, since it equals
  // neither address.
  const QString origin = QString::fromLatin1(request.header("origin")).toLower();
  return origin == this->origin() || origin == QStringLiteral("http://localhost:%1").arg(port());
}

bool TolvanService::same_site_referer(const HttpRequest& request) const {
  // A browser that sends no Origin may still name the page that asked.
  if (!request.has_header("referer")) return true;
  // A header that does not parse, or that names no host, counts as foreign; only a missing one is
  // let through.
  const QUrl referer(QString::fromLatin1(request.header("referer")), QUrl::StrictMode);
  if (!referer.isValid() || referer.host().isEmpty()) return false;
  const QString origin =
      referer.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
          .toString()
          .toLower();
  return origin == this->origin() || origin == QStringLiteral("http://localhost:%1").arg(port());
}

// Returns the address as stored, which may differ from the one typed. The exact form is tried
// first, so an account whose key is shared with another can still be reached.
std::optional<TolvanService::StoredAccount> TolvanService::find_account(const QString& email) {
  StoredAccount account;
  auto db = store_->connect();
  // Copies the row into the outer account and says whether exactly one was found. A failed search
  // leaves user_id empty, but the other fields may hold a row's data, so they count only after a
  // true result.
  auto find = [&](const char* sql, const QString& value) {
    SQLite::Statement q(*db, sql);
    q.bind(1, value.toStdString());
    int rows = 0;
    // Stops at the second row, without copying it. No row leaves rows at 0, one leaves it at 1 and
    // several leave it at 2, so the test below can tell a single match from the rest; LIMIT 2 in
    // the second query is enough for that.
    while (q.executeStep() && ++rows <= 1) {
      account.user_id = QString::fromStdString(q.getColumn(0).getString());
      account.email = QString::fromStdString(q.getColumn(1).getString());
      account.password_hash = QString::fromStdString(q.getColumn(2).getString());
    }
    // Two accounts of one key were both made before keys were compared:
    // each is reached by its own exact address only.
    if (rows != 1) account.user_id.clear();
    return !account.user_id.isEmpty();
  };
  // The address exactly as stored (accounts of earlier versions keep their
  // form), else the one account that looks the same.
  if (find("SELECT user_id, email, password_hash FROM accounts WHERE email = ?", legacy_email(email)) ||
      (!has_hidden_characters(email) &&
       find("SELECT user_id, email, password_hash FROM accounts WHERE email_key = ? LIMIT 2",
            email_key(email))))
    return account;
  return std::nullopt;
}

// Returns the user id and stored address. An unknown address, a wrong password and input outside
// the bounds all give the same empty result, so callers cannot tell a client which one it was.
std::optional<std::pair<QString, QString>> TolvanService::check_credentials(const QString& email,
                                                                            const QString& password) {
  if (email.trimmed().isEmpty() || password.isEmpty() || password.size() > kMaxPasswordLength)
    return std::nullopt;
  const auto account = find_account(email);
  if (!account) {
    // The result is not used. Without this call an unknown address would be answered much sooner
    // than a known one, and the time alone would show which addresses have accounts.
    verify_password(password, dummy_hash_);  // same cost as a wrong password
    return std::nullopt;
  }
  if (!verify_password(password, account->password_hash)) return std::nullopt;
  return std::make_pair(account->user_id, account->email);
}

// Stores the session row first and signs the token afterwards, so if the write throws, neither a
// token nor a session id reaches the caller. session_id_out may be null; the browser sign-in uses
// it because it passes on the id and not the token.
QString TolvanService::open_session(const QString& user_id, const QString& email, const QString& device_id,
                                    QString* session_id_out) {
  const QString session_id = random_hex(16);
  // Read once, so the row's issued_at equals the token's "iat". token_for_session() later builds
  // the same claim from the row.
  const qint64 issued = epoch_seconds(now());
  const QString created = now_iso();
  store_->write([&](SQLite::Database& db) {
    // Old sessions are cleared whenever a new one is opened, within the same write.
    purge_expired_sessions(db);
    SQLite::Statement q(db,
                        "INSERT INTO sessions(session_id, user_id, issued_at, device_id, created_at, "
                        "last_used_epoch) VALUES(?, ?, ?, ?, ?, ?)");
    q.bind(1, session_id.toStdString());
    q.bind(2, user_id.toStdString());
    q.bind(3, static_cast<int64_t>(issued));
    // bind() without a value stores NULL, which keeps "no device given" apart from an actual id.
    if (device_id.isEmpty())
      q.bind(4);
    else
      q.bind(4, device_id.toStdString());
    q.bind(5, created.toStdString());
    q.bind(6, static_cast<int64_t>(issued));
    q.exec();
  });
  if (session_id_out) *session_id_out = session_id;
  return signer_->issue(
      QJsonObject{{"sub", user_id}, {"email", email}, {"sid", session_id}, {"iat", issued}});
}

// Works on the caller's open database and so belongs inside a store_->write() call. Age counts
// from the last use, or from the issue time where no use is recorded. With a lifetime of 100
// seconds at time 1000, a session last used at 899 goes and one at 900 stays.
void TolvanService::purge_expired_sessions(SQLite::Database& db) {
  SQLite::Statement q(db, "DELETE FROM sessions WHERE COALESCE(last_used_epoch, issued_at) < ?");
  q.bind(1, static_cast<int64_t>(epoch_seconds(now()) - config_.session_ttl_seconds));
  q.exec();
}

// Makes a token for a session that already exists, with its original issue time. The result is
// empty if the session has been signed out or purged, or its account is gone, since the join then
// finds no row.
QString TolvanService::token_for_session(const QString& session_id) {
  auto db = store_->connect();
  SQLite::Statement q(*db,
                      "SELECT s.user_id, a.email, s.issued_at FROM sessions s "
                      "JOIN accounts a ON a.user_id = s.user_id WHERE s.session_id = ?");
  q.bind(1, session_id.toStdString());
  if (!q.executeStep()) return {};
  // These must stay the same four claims that open_session() signs; api_logout() reads "sid" and
  // "sub" from either token.
  return signer_->issue(QJsonObject{{"sub", QString::fromStdString(q.getColumn(0).getString())},
                                    {"email", QString::fromStdString(q.getColumn(1).getString())},
                                    {"sid", session_id},
                                    {"iat", static_cast<qint64>(q.getColumn(2).getInt64())}});
}

HttpResponse TolvanService::api_login(const HttpRequest& request) {
  const auto body = json_body(request);
  if (!body) return HttpResponse::error(400, "invalid_json", "The request body must be a JSON object.");
  const QString email = body->value("email").toString();
  const QString password = body->value("password").toString();
  // Checked before an attempt is taken, so an incomplete request does not use one up.
  if (email.trimmed().isEmpty() || password.isEmpty())
    return HttpResponse::error(422, "invalid_request", "E-mail and password are required.");
  // Comes before the password check, so a refused client does not cause the slow hash to be
  // computed.
  if (auto refusal = take_sign_in_attempt(request, email)) return *refusal;
  const auto account = check_credentials(email, password);
  if (!account) return HttpResponse::error(401, "invalid_credentials", "Invalid e-mail or password.");
  // Reached only with a correct password: the attempt taken above is returned, while a failed
  // sign-in leaves before this line and keeps it spent.
  give_back_sign_in_attempt(email);
  QString device_id = body->value("device_id").toString().trimmed();
  // An overlong device id does not fail the sign-in; the session is stored without one.
  if (device_id.size() > 256) device_id.clear();
  const QString token = open_session(account->first, account->second, device_id);
  return HttpResponse::json(200, QJsonObject{{"success", true},
                                             {"sessionToken", token},
                                             {"email", account->second},
                                             {"user_id", account->first}});
}

HttpResponse TolvanService::api_logout(const HttpRequest& request) {
  const QByteArray authorization = request.header("authorization");
  // "bearer " is 7 bytes, so a usable header has at least 8. The scheme matches in any case, while
  // the token after it is used as sent, apart from outer spaces.
  if (authorization.size() < 8 || authorization.left(7).toLower() != "bearer ")
    return HttpResponse::error(401, "unauthorized", "A bearer token is required.");
  const auto claims = signer_->verify(QString::fromLatin1(authorization.mid(7).trimmed()));
  if (!claims) return HttpResponse::error(401, "invalid_token", "The session token is not valid.");
  // Signing out twice, or after the session ended, is still a sign-out.
  store_->write([&](SQLite::Database& db) {
    // Both the session and the user named in the verified token must match the row.
    SQLite::Statement q(db, "DELETE FROM sessions WHERE session_id = ? AND user_id = ?");
    q.bind(1, claims->value("sid").toString().toStdString());
    q.bind(2, claims->value("sub").toString().toStdString());
    q.exec();
  });
  return HttpResponse::json(200, QJsonObject{{"success", true}});
}

HttpResponse TolvanService::api_browser_start(const HttpRequest& request) {
  // Each start takes a waiting place of the client's: a page on another site
  // (an image pointed here) must not use them up. Browsers name the site that
  // asks in Origin or Sec-Fetch-Site; the program sends neither.
  const QByteArray fetch_site = request.header("sec-fetch-site").toLower();
  // "none" is what a browser sends when the user opens the address directly. "same-site" is
  // refused along with "cross-site", because a page on another port of the same host counts as
  // same-site.
  if (!same_origin(request) || !same_site_referer(request) ||
      (request.has_header("sec-fetch-site") && fetch_site != "same-origin" && fetch_site != "none"))
    return HttpResponse::error(403, "origin_not_allowed", "Requests from other sites are not accepted.");
  // Two independent values with different reach: the code appears in the browser's address, while
  // the request id goes only into the answer to the program. Seeing the link is therefore not
  // enough to collect the token.
  const QString request_id = base64url(random_bytes(32));
  const QString code = base64url(random_bytes(16));
  const qint64 now_s = epoch_seconds(now());
  bool full = false;
  store_->write([&](SQLite::Database& db) {
    // Expired rows go first, so they do not count against the client's limit below. The cutoff
    // agrees with the other expiry tests: with a lifetime of 600 at time 1000, a row made at 400
    // is still valid and one made at 399 is deleted.
    SQLite::Statement purge(db, "DELETE FROM browser_sign_ins WHERE created_epoch < ?");
    purge.bind(1, static_cast<int64_t>(now_s - config_.browser_sign_in_ttl_seconds));
    purge.exec();
    // Anyone may start one without an account: a client gets only so many waiting rows.
    SQLite::Statement waiting(
        db, "SELECT COUNT(*) FROM browser_sign_ins WHERE client_address = ? AND session_id IS NULL");
    waiting.bind(1, request.peer_address.toStdString());
    // With a limit of 3, the third start sees 2 rows and passes, and the fourth sees 3 and is
    // refused. Completed sign-ins are not counted. Counting and inserting belong in one write:
    // apart, two starts could both see the last free place.
    if (waiting.executeStep() && waiting.getColumn(0).getInt64() >= config_.max_pending_browser_sign_ins) {
      full = true;
      // Leaves only the lambda; the flag carries the refusal out to the answer below.
      return;
    }
    // Only a digest of the request id is kept: whoever holds the id collects the session.
    SQLite::Statement q(db,
                        "INSERT INTO browser_sign_ins(request_hash, browser_code, created_epoch, "
                        "client_address) VALUES(?, ?, ?, ?)");
    q.bind(1, sha256_hex(request_id.toLatin1()).toStdString());
    q.bind(2, code.toStdString());
    q.bind(3, static_cast<int64_t>(now_s));
    q.bind(4, request.peer_address.toStdString());
    q.exec();
  });
  if (full) {
    HttpResponse r = HttpResponse::error(429, "too_many_sign_ins",
                                         "Too many browser sign-ins are waiting; finish or let one expire.");
    // A tenth of the lifetime, but at least one second: 600 gives 60, and 5 would give 0 and is
    // raised to 1.
    r.add_header("Retry-After", QByteArray::number(std::max(1, config_.browser_sign_in_ttl_seconds / 10)));
    return r;
  }
  return HttpResponse::json(
      200, QJsonObject{{"success", true},
                       {"requestId", request_id},
                       {"authUrl", origin() + QStringLiteral("/auth/browser?code=") + code}});
}

// Polled by the program until the browser part is done. A waiting sign-in is answered with status
// 200 and "pending"; 404 means that polling on is useless and a new start is needed.
HttpResponse TolvanService::api_browser_status(const HttpRequest& request) {
  const QString request_id = request.query.value(QStringLiteral("requestId"));
  if (request_id.isEmpty() || request_id.size() > 256)
    return HttpResponse::error(400, "invalid_request", "A request id is required.");
  // Must give the same digest as in api_browser_start(). That one hashes the Latin-1 bytes and
  // this one UTF-8, which are equal because a base64url id is plain ASCII.
  const std::string hash = sha256_hex(request_id.toUtf8()).toStdString();
  const qint64 now_s = epoch_seconds(now());
  QString session_id;
  bool found = false;
  // A write even though it begins with a read: looking up and deleting together keeps two polls
  // from both collecting the same session.
  store_->write([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT created_epoch, session_id FROM browser_sign_ins WHERE request_hash = ?");
    q.bind(1, hash);
    if (!q.executeStep()) return;
    const qint64 created = q.getColumn(0).getInt64();
    const bool complete = !q.getColumn(1).isNull();
    if (complete) session_id = QString::fromStdString(q.getColumn(1).getString());
    // Ends the SELECT before the row it stands on is deleted. The columns cannot be read after
    // this, so both are copied out first.
    q.reset();
    // With a lifetime of 600, a poll at exactly 600 seconds still finds the request; at 601 the
    // row is deleted and the answer is 404, even if the sign-in had been completed.
    const bool expired = now_s - created > config_.browser_sign_in_ttl_seconds;
    found = !expired;
    // A completed sign-in is handed out once; an expired one is forgotten.
    if (expired || complete) {
      SQLite::Statement del(db, "DELETE FROM browser_sign_ins WHERE request_hash = ?");
      del.bind(1, hash);
      del.exec();
    }
    if (expired) session_id.clear();
  });
  if (!found)
    return HttpResponse::error(404, "unknown_request", "This sign-in request is unknown or has expired.");
  if (session_id.isEmpty())
    return HttpResponse::json(200, QJsonObject{{"success", false}, {"status", "pending"}});
  // Empty if the session ended between the sign-in and this poll. The waiting row is already
  // deleted by then, so the program has to start again.
  const QString token = token_for_session(session_id);
  if (token.isEmpty())
    return HttpResponse::error(404, "unknown_request", "This sign-in request is unknown or has expired.");
  return HttpResponse::json(200, QJsonObject{{"success", true}, {"status", "complete"}, {"token", token}});
}

HttpResponse TolvanService::api_app_version(const HttpRequest& request) {
  const auto body = json_body(request);
  if (!body) return HttpResponse::error(400, "invalid_json", "The request body must be a JSON object.");
  // Every version is allowed, and the asking version is the latest one.
  QString version = body->value("app_version").toString().trimmed();
  // The version is echoed as both latest and minimum, so its length is bounded. A missing or
  // overlong one is replaced instead of refused.
  if (version.isEmpty() || version.size() > 64) version = QStringLiteral("1.0.0");
  QJsonObject answer{{"allowed", true},           {"blocked", false},          {"in_grace", false},
                     {"force_update", false},     {"update_available", false}, {"latest_version", version},
                     {"minimum_version", version}};
  const QJsonValue platform = body->value("platform");
  // Echoed only when it is a short string; otherwise the answer has no "platform" field.
  if (platform.isString() && platform.toString().size() <= 64) answer.insert("platform", platform);
  return HttpResponse::json(200, answer);
}

HttpResponse TolvanService::api_analytics(const HttpRequest& request) {
  const auto body = json_body(request);
  if (!body) return HttpResponse::error(400, "invalid_json", "The request body must be a JSON object.");
  const QJsonValue events = body->value("events");
  if (!events.isArray()) return HttpResponse::error(422, "invalid_request", "\"events\" must be a list.");
  if (events.toArray().size() > kMaxEventsPerBatch)
    return HttpResponse::error(413, "too_many_events", "Too many events in one batch.");
  QString slug = body->value("product_slug").toString().trimmed().toLower();
  if (slug.isEmpty()) slug = QStringLiteral("tolvan-docs");
  // Only ASCII is allowed, which QChar's own letter test would not ensure. Capitals need no case
  // here, since the names are lowered before they are tested.
  auto is_name_char = [](QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
           c == QLatin1Char('-') || c == QLatin1Char('.');
  };
  auto is_name = [&](const QString& s) {
    return !s.isEmpty() && s.size() <= 100 && std::all_of(s.begin(), s.end(), is_name_char);
  };
  if (!is_name(slug)) return HttpResponse::error(422, "invalid_request", "Unknown product.");

  // Only counts are kept: no event content, no ids. The names come from anyone,
  // so only so many distinct ones get a row of their own.
  QHash<QString, qint64> counts;
  // Counts events, not distinct names. For "open", "open" and "bad name" the table holds open = 2
  // and the client is told 2 were accepted.
  int accepted = 0;
  for (const QJsonValue& event : events.toArray()) {
    const QString name = event.toObject().value("event_name").toString().trimmed().toLower();
    // An unusable name drops that event alone; the rest of the batch still counts.
    if (!is_name(name)) continue;
    ++counts[name];
    ++accepted;
  }
  const std::string at = now_iso().toStdString();
  store_->write([&](SQLite::Database& db) {
    qint64 rows = db.execAndGet("SELECT COUNT(*) FROM analytics_counts").getInt64();
    SQLite::Statement known(db, "SELECT 1 FROM analytics_counts WHERE product_slug = ? AND event_name = ?");
    SQLite::Statement q(
        db,
        "INSERT INTO analytics_counts(product_slug, event_name, event_count, first_seen_at, "
        "last_seen_at) VALUES(?, ?, ?, ?, ?) ON CONFLICT(product_slug, event_name) DO UPDATE SET "
        "event_count = event_count + excluded.event_count, last_seen_at = excluded.last_seen_at");
    // One update for each distinct name, however often it occurs in the batch.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
      QString row_slug = slug;
      QString row_name = it.key();
      known.bind(1, row_slug.toStdString());
      known.bind(2, row_name.toStdString());
      const bool exists = known.executeStep();
      // A statement must be reset before it can be bound again for the next name.
      known.reset();
      if (!exists) {
        // Only new names are turned away, so a name that already has a row goes on counting when
        // the table is full. With 999 rows and two new names, the first gets row 1000 and the
        // second is added to the overflow row.
        if (rows >= kMaxEventNames) {
          row_slug = QLatin1String(kOverflowEventName);
          row_name = QLatin1String(kOverflowEventName);
        } else {
          ++rows;
        }
      }
      q.bind(1, row_slug.toStdString());
      q.bind(2, row_name.toStdString());
      // The batch's count is added to an existing row's. first_seen_at is not part of the update,
      // so it keeps the time of the first insert.
      q.bind(3, static_cast<int64_t>(it.value()));
      q.bind(4, at);
      q.bind(5, at);
      q.exec();
      q.reset();
    }
  });
  return HttpResponse::json(200, QJsonObject{{"success", true}, {"accepted", accepted}});
}

// GET shows the form and a post creates the account. The cheap checks come first, then the attempt
// limit, then the hash and last the write. Success opens no session: the user goes back to the
// program and signs in there.
HttpResponse TolvanService::page_register(const HttpRequest& request) {
  const PageTexts& texts = page_texts(request);
  const bool language_asked = request.query.contains(QStringLiteral("lang"));
  const auto form_page = [&](int status, const QString& email, const QString& message) {
    return HttpResponse::html(status, register_form(email, message, texts, language_asked));
  };
  if (request.method == "GET") return form_page(200, QString(), QString());
  if (!same_origin(request))
    return page_response(403, text(texts.not_allowed), text(texts.own_page_only), texts);
  if (!is_form(request)) return page_response(415, text(texts.not_allowed), text(texts.from_its_page), texts);

  const FormFields form = FormFields::parse(request.body);
  const QString typed_email = form.value(QStringLiteral("email"));
  // Three forms of the address are in use: the normalized one is stored and shown, the key is
  // compared to find duplicates, and the typed one is tested for hidden characters, so that test
  // does not depend on what normalizing did to them.
  const QString email = normalize_email(typed_email);
  const QString key = email_key(typed_email);
  const QString password = form.value(QStringLiteral("password"));
  if (!is_plausible_email(email) || has_hidden_characters(typed_email) || mixes_latin_and_cyrillic(email))
    return form_page(400, email, text(texts.invalid_email));
  // Both limits are inclusive: 8 and 1024 characters pass, 7 and 1025 do not. In the message the
  // first arg() fills %1 and the second %2.
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength)
    return form_page(400, email, text(texts.password_length).arg(kMinPasswordLength).arg(kMaxPasswordLength));

  // Taken after the form checks, so a mistyped address or a short password costs no attempt. The
  // refusal's body is replaced by the form, but its headers are carried over to the page.
  if (auto refusal = take_registration_attempt(request)) {
    HttpResponse r = form_page(429, email, text(texts.too_many));
    for (const auto& header : refusal->headers) r.add_header(header.first, header.second);
    return r;
  }
  // Hashed before the write lock is taken: the hash is the slow part.
  const QString hash = hash_password(password, config_.pbkdf2_iterations);
  const QString user_id = random_hex(16);
  bool exists = false;
  store_->write([&](SQLite::Database& db) {
    // An address that only looks different (composed or not, another case) is the same account.
    SQLite::Statement find(db, "SELECT 1 FROM accounts WHERE email_key = ? OR email = ?");
    find.bind(1, key.toStdString());
    find.bind(2, email.toStdString());
    // The search and the insert share one write, so two registrations of the same address cannot
    // both find it free.
    if (find.executeStep()) {
      exists = true;
      return;
    }
    SQLite::Statement q(db,
                        "INSERT INTO accounts(user_id, email, password_hash, created_at, email_key) "
                        "VALUES(?, ?, ?, ?, ?)");
    q.bind(1, user_id.toStdString());
    q.bind(2, email.toStdString());
    q.bind(3, hash.toStdString());
    q.bind(4, now_iso().toStdString());
    q.bind(5, key.toStdString());
    q.exec();
  });
  if (exists) return form_page(409, email, text(texts.exists));
  // The address keeps its own order inside a right-to-left sentence.
  return HttpResponse::html(
      201,
      page(text(texts.created_title),
           QStringLiteral("<p>%1</p>")
               .arg(text(texts.created_text)
                        .toHtmlEscaped()
                        .arg(QStringLiteral("<bdi>") + email.toHtmlEscaped() + QStringLiteral("</bdi>"))),
           texts));
}

// GET shows the form for a code and a post signs in with it. The code is checked on both, as the
// sign-in may have expired or been completed while the form was open.
HttpResponse TolvanService::page_browser_sign_in(const HttpRequest& request) {
  const bool post = request.method == "POST";
  if (post && !same_origin(request))
    return page_response(403, "Not allowed", "This form can only be sent from its own page.");
  if (post && !is_form(request)) return page_response(415, "Not allowed", "Send this form from its page.");
  // A GET carries the code in the query and a post in the hidden field; from here on both are read
  // the same way.
  const FormFields form = post ? FormFields::parse(request.body) : request.query;
  const QString code = form.value(QStringLiteral("code"));

  // The code names a waiting sign-in; it is not the request id the program polls with.
  const qint64 now_s = epoch_seconds(now());
  bool waiting = false;
  if (!code.isEmpty() && code.size() <= 64) {
    auto db = store_->connect();
    SQLite::Statement q(*db, "SELECT created_epoch, session_id FROM browser_sign_ins WHERE browser_code = ?");
    q.bind(1, code.toStdString());
    if (q.executeStep())
      waiting =
          q.getColumn(1).isNull() && now_s - q.getColumn(0).getInt64() <= config_.browser_sign_in_ttl_seconds;
  }
  // An unknown, an expired and an already used code all get this one answer.
  if (!waiting)
    return page_response(404, QStringLiteral("Sign-in link expired"),
                         QStringLiteral("This sign-in link is no longer valid. Start the sign-in again from "
                                        "Tolvan Docs."));
  if (!post) return HttpResponse::html(200, browser_form(code, QString(), QString()));

  const QString typed_email = form.value(QStringLiteral("email"));
  const QString email = normalize_email(typed_email);
  // Called with the typed address, as in api_login(), so guessing through this page is limited by
  // the same check. On refusal the form comes back with its code, so the user can try again later.
  if (auto refusal = take_sign_in_attempt(request, typed_email)) {
    HttpResponse r = HttpResponse::html(
        429, browser_form(code, email, QStringLiteral("Too many attempts. Wait a moment and try again.")));
    for (const auto& header : refusal->headers) r.add_header(header.first, header.second);
    return r;
  }
  const auto account = check_credentials(typed_email, form.value(QStringLiteral("password")));
  if (!account)
    return HttpResponse::html(
        401, browser_form(code, email, QStringLiteral("The e-mail or password is incorrect.")));
  give_back_sign_in_attempt(typed_email);

  QString session_id;
  // The returned token is dropped. Only the session id goes into the waiting row, and
  // api_browser_status() makes the token when the program collects it.
  open_session(account->first, account->second, QString(), &session_id);
  bool completed = false;
  store_->write([&](SQLite::Database& db) {
    SQLite::Statement q(
        db, "UPDATE browser_sign_ins SET session_id = ? WHERE browser_code = ? AND session_id IS NULL");
    q.bind(1, session_id.toStdString());
    q.bind(2, code.toStdString());
    // exec() returns the number of rows changed. If the same link is submitted in two tabs, both
    // can pass the waiting test above, but the "session_id IS NULL" condition lets only the first
    // fill the row; the second changes 0 rows and gets 409.
    completed = q.exec() == 1;
  });
  if (!completed)
    return page_response(409, QStringLiteral("Sign-in link used"),
                         QStringLiteral("This sign-in has already been completed."));
  return page_response(
      200, QStringLiteral("You are signed in"),
      QStringLiteral("Return to Tolvan Docs: it finishes signing in by itself. You can close this "
                     "page."));
}

// Takes no request because the answer never varies, not even by language.
HttpResponse TolvanService::page_forgot_password() {
  return page_response(
      200, QStringLiteral("Forgot your password?"),
      QStringLiteral("This local service cannot reset passwords: it sends no e-mail. Create a new "
                     "account on the registration page instead."));
}

HttpResponse TolvanService::page_downloads() {
  return page_response(
      200, QStringLiteral("Downloads"),
      QStringLiteral("This local service offers no downloads. Build Tolvan Docs from its source "
                     "folder with \"make run\"."));
}

}  // namespace tolvan_service
