// The workspace cloud interface: device registration, push, pull, status and
// the open-deadline list. Each account has its own change log whose cursor (the
// sequence number of its last change) only grows; an account sees only its own rows.
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <variant>

#include "service/deadline_order.h"
#include "service/tolvan_service.h"

namespace tolvan_service {

namespace {

// Refused outright when exceeded: a push of 500 mutations is taken, one of 501 gets a 413 before
// the database is opened.
constexpr int kMaxMutationsPerPush = 500;
// Counted in UTF-16 units where is_safe_id checks mutation, entity and job ids, and in raw bytes
// where ws_push checks the Idempotency-Key header. It also clips the draft name of a reply-job
// claim, which is cut to fit and not refused.
constexpr int kMaxIdLength = 300;
constexpr int kMaxPayloadBytes = 64 * 1024;
constexpr int kDefaultPullLimit = 500;
// A ceiling and not a validity check: ws_pull lowers a larger request to it, so limit=5000 reads
// at most 1000 rows. kMaxDeadlineLimit works the same way for the deadline list.
constexpr int kMaxPullLimit = 1000;
constexpr int kDefaultDeadlineLimit = 200;
constexpr int kMaxDeadlineLimit = 500;
// How long the answer to a keyed push is kept for a retry.
constexpr qint64 kPushKeyLifetimeSeconds = 7 * 24 * 3600;
// A claim on a reply job that was never reported drafted (its desktop was closed
// or killed) may be taken by another desktop after this.
constexpr qint64 kReplyClaimLeaseSeconds = 15 * 60;

std::string s(const QString& text) { return text.toStdString(); }
QString q(const SQLite::Column& column) { return QString::fromStdString(column.getString()); }

// Stores NULL for empty text, so "not sent" and "sent empty" become one state in the table.
// text_or_null turns that NULL back into a JSON null when the row is read for a client.
void bind_text_or_null(SQLite::Statement& st, int index, const QString& value) {
  if (value.isEmpty())
    st.bind(index);
  else
    st.bind(index, s(value));
}

QJsonValue text_or_null(const SQLite::Column& column) {
  return column.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(column));
}

// Text that does not parse, or that parses to an array, gives an empty object. A stored row with
// such a payload is then served as {} and does not fail the whole answer.
QJsonObject parse_object(const std::string& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
  return doc.isObject() ? doc.object() : QJsonObject();
}

// Ids are stored as UTF-8; a lone surrogate has no UTF-8 form and would come
// out as the same replacement for two different ids, so it is refused.
bool is_safe_id(const QString& text, int max_length) {
  // The length is counted in UTF-16 units, so a character outside the basic plane uses two of
  // max_length.
  if (text.isEmpty() || text.size() > max_length) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate()) {
      // A high surrogate counts only together with the low one after it. The pair is stepped over
      // as a whole, since its second half would otherwise be met on its own below and refused as a
      // lone surrogate.
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
      ++i;
      continue;
    }
    if (c.isLowSurrogate() || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

// Header bytes that are not UTF-8 would be read as replacement characters.
bool is_utf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

// About how many bytes a change adds to a pull answer.
qint64 change_size(const SQLite::Statement& st) {
  // A flat 256 stands for the row's field names and punctuation. The loop starts at column 1, so
  // the sequence number in column 0 is left out of the estimate.
  qint64 size = 256;
  for (int i = 1; i < st.getColumnCount(); ++i) size += st.getColumn(i).getBytes();
  return size;
}

// A query number: absent or empty gives the default; anything but digits fails.
std::optional<qint64> query_number(const HttpRequest& request, const QString& key, qint64 fallback) {
  const QString text = request.query.value(key).trimmed();
  if (text.isEmpty()) return fallback;
  // Eighteen digits reach at most 999,999,999,999,999,999, which fits a signed 64-bit number, so
  // toLongLong below cannot overflow. Leading zeros count towards the eighteen.
  if (text.size() > 18) return std::nullopt;
  // Signs fail here too, so "-1" and "+5" are refused and callers never see a negative number from
  // a query.
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  return text.toLongLong();
}

// A whole-number version: absent or null is 1; a number must be whole and not negative.
std::optional<qint64> mutation_version(const QJsonValue& value) {
  // ws_push and ws_reply_job both depend on this default: a mutation or job sent without a version
  // is treated as version 1.
  if (value.isUndefined() || value.isNull()) return 1;
  if (value.isDouble()) {
    const double d = value.toDouble();
    // The bound lies just below 2^53, up to which a double holds whole numbers exactly, so the
    // cast gives the number that was sent. 3.0 gives 3; 3.5 and -1 give no version.
    if (d < 0 || d > 9.0e15 || std::floor(d) != d) return std::nullopt;
    return static_cast<qint64>(d);
  }
  if (value.isString()) {
    bool ok = false;
    // Versions sent as text are read as well: " 7 " gives 7, while "3.5", "" and "-2" leave the
    // function with no version, as do booleans, arrays and objects.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    if (ok && n >= 0) return n;
  }
  return std::nullopt;
}

// The version a change says it was made on: absent or null names none; anything but
// a whole number that is not negative is malformed (and never read as "none").
bool is_malformed_base(const QJsonValue& base) {
  // Stricter than mutation_version: the text "3" is a version there but malformed here. ws_push
  // runs this over the whole batch first, so when check_conflict later reads a base that is
  // present, mutation_version always gives it a value.
  if (base.isUndefined() || base.isNull()) return false;
  if (!base.isDouble()) return true;
  const double d = base.toDouble();
  return d < 0 || d > 9.0e15 || std::floor(d) != d;
}

QJsonObject push_answer(const QJsonArray& accepted, const QJsonArray& conflicts, const QJsonArray& rejected,
                        qint64 cursor) {
  // Builds both the reply to the client and the copy kept in push_keys, so the list names here
  // must match those ws_push reads back for a repeated batch. The cursor goes out as text, which
  // keeps its digits in clients that read JSON numbers as doubles.
  return QJsonObject{{"accepted", accepted},
                     {"conflicts", conflicts},
                     {"rejected", rejected},
                     {"cursor", QString::number(cursor)}};
}

// Reads a flag however a client wrote it: true, 1, "1", " Yes " and "TRUE" are set; false, 0,
// "no", null and an absent field are not.
bool is_set(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble() != 0;
  if (v.isString()) {
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
  }
  return false;
}

// Whether the deadline payloads say the same to a user.
bool same_deadline_content(const QJsonObject& a, const QJsonObject& b) {
  // Title, completion and due time are the whole comparison. A difference in another payload
  // field, such as the timezone, does not make two deadlines differ here.
  if (a.value("title").toString() != b.value("title").toString()) return false;
  if (is_set(a.value("is_completed")) != is_set(b.value("is_completed"))) return false;
  const auto due_a = UtcTime::parse(a.value("due_at").toString());
  const auto due_b = UtcTime::parse(b.value("due_at").toString());
  // Due times are compared as instants, so two spellings of one moment are equal. When either side
  // does not parse, the raw texts are compared instead, and two deadlines without a due time match
  // as two empty strings.
  if (due_a && due_b) return due_a->micros() == due_b->micros();
  return a.value("due_at").toString() == b.value("due_at").toString();
}

// How ws_push treats the verdict: Apply writes a change row and moves the cursor; AlreadyHeld is
// answered as accepted but writes nothing; Conflict is answered with the state the account holds.
enum class ConflictCheck { Apply, AlreadyHeld, Conflict };

// A deadline's change, not a catalogue entry's.
bool is_versioned(const QString& entity_type, const QString& entity_id, const QJsonObject& payload) {
  // Judged from the incoming payload, not the stored one. Entities of type "case" are not
  // versioned either, so the looser rule in check_conflict and the plain delete version in ws_push
  // cover them as well as catalogue entries.
  return entity_type == QLatin1String("deadline") && !entity_id.startsWith(QLatin1String("case-catalog:")) &&
         payload.value("source").toString() != QLatin1String("case_catalog");
}

// Deadlines (not catalogue entries) follow their versions: an upsert must be newer
// than what the account holds (and, over a delete, made on the delete's version), a
// delete must have read the version it deletes.
// Anything else was written without seeing a change another device made.
ConflictCheck check_conflict(const QString& entity_type, const QString& entity_id, bool is_delete,
                             qint64 version, const QJsonObject& payload, std::optional<qint64> stored_version,
                             const QJsonObject& stored_payload, bool stored_deleted) {
  // With nothing stored there is nothing to contradict, so even a delete applies. ws_push relies
  // on this line: Conflict can only be returned when a stored version exists, and its conflict
  // answer reads that version without testing it.
  if (!stored_version) return ConflictCheck::Apply;
  if (!is_versioned(entity_type, entity_id, payload)) {
    // Catalogue entries: the newest wins; an older upsert is refused.
    if (!is_delete && version < *stored_version) return ConflictCheck::Conflict;
    // An equal version overwrites: over a stored version 4, an upsert of 4 or 5 applies and one of
    // 3 is refused. Deletes come through here whatever their version.
    return ConflictCheck::Apply;
  }
  if (is_delete) {
    // Tested before base_version, so a second delete is accepted even when it read an old version.
    // It adds no change row, and other devices do not pull the same delete twice.
    if (stored_deleted) return ConflictCheck::AlreadyHeld;
    const QJsonValue base = payload.value("base_version");
    // A delete that names no version it read deletes whatever is there.
    if (base.isUndefined() || base.isNull()) return ConflictCheck::Apply;
    const auto read = mutation_version(base);
    // With version 5 stored, a delete that read 4 is a conflict and one that read 5 applies. The
    // delete's own version plays no part in this decision.
    if (!read || *read < *stored_version) return ConflictCheck::Conflict;
    return ConflictCheck::Apply;
  }
  if (stored_deleted) {
    // An edit that names the version it was made on and was made before the delete
    // (the delete stands above what it deleted) would bring the deadline back unseen,
    // however high its own version went on that device. One naming no base (an older
    // client's) is judged by its version alone.
    const QJsonValue base = payload.value("base_version");
    const auto read = base.isUndefined() || base.isNull() ? std::nullopt : mutation_version(base);
    // Say a deadline at version 5 was deleted and now stands at 6. An edit made on 5 is refused
    // even if it calls itself version 9, because its author had not seen the delete. An edit made
    // on 6 with version 7 goes on to the next test and restores the deadline.
    if (read && *read < *stored_version) return ConflictCheck::Conflict;
  }
  if (version > *stored_version) return ConflictCheck::Apply;
  // A version that is not newer is still harmless when it says what the account already holds, as
  // when a device sends its edit again under a new mutation id. A deleted deadline is excluded,
  // since accepting the edit would hide from the device that the deadline is gone.
  if (!stored_deleted && same_deadline_content(payload, stored_payload)) return ConflictCheck::AlreadyHeld;
  return ConflictCheck::Conflict;
}

// Gives 0 for an account with no changes yet and also when the account row is missing. ws_push
// must call it inside its write transaction, because the next sequence numbers are counted up from
// the result.
qint64 account_cursor(SQLite::Database& db, const QString& user_id) {
  SQLite::Statement st(db, "SELECT last_seq FROM accounts WHERE user_id = ?");
  st.bind(1, s(user_id));
  return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

}  // namespace

// Returns the caller or the finished refusal, so a handler runs only once every step has passed:
// token signature, live session row, idle time, device header and, where asked for, device
// registration. The checks go from token to device because the device lookup needs the account
// that the session names.
std::variant<TolvanService::Caller, HttpResponse> TolvanService::authenticate(const HttpRequest& request,
                                                                              bool needs_registered_device) {
  const QByteArray authorization = request.header("authorization");
  // Eight is "bearer " plus at least one character of token. The scheme is compared without regard
  // to case.
  if (authorization.size() < 8 || authorization.left(7).toLower() != "bearer ")
    return HttpResponse::error(401, "unauthorized", "Sign in first: a bearer token is required.");
  const auto claims = signer_->verify(QString::fromLatin1(authorization.mid(7).trimmed()));
  if (!claims) return HttpResponse::error(401, "invalid_token", "The session token is not valid.");
  const QString session_id = claims->value("sid").toString();
  const QString subject = claims->value("sub").toString();

  Caller caller;
  const qint64 now_s = now().micros() / 1000000;
  qint64 last_used = 0;
  {
    // The block ends the lease before the writes below, so one request does not hold a second
    // connection while it deletes or touches the session. The statement is declared after the
    // lease and is therefore finalized before the connection goes back to the store.
    auto db = store_->connect();
    // A session with no recorded use counts from its issue time. This covers rows that existed
    // before the last_used_epoch column was added and still hold NULL there.
    SQLite::Statement st(
        *db,
        "SELECT s.user_id, a.email, COALESCE(s.last_used_epoch, s.issued_at) FROM sessions s "
        "JOIN accounts a ON a.user_id = s.user_id WHERE s.session_id = ?");
    st.bind(1, s(session_id));
    // A valid signature is not enough: the session row must exist and belong to the account the
    // token names. Deleting the row therefore ends the token at once, although its signature still
    // matches.
    if (!st.executeStep() || q(st.getColumn(0)) != subject)
      return HttpResponse::error(401, "invalid_token", "The session token is not valid.");
    caller.user_id = subject;
    caller.email = q(st.getColumn(1));
    last_used = st.getColumn(2).getInt64();
  }
  // Idle time is measured, not age, and a session idle for exactly the limit still passes. The row
  // is deleted on the first late request, so that request is told session_expired and a repeat of
  // it gets invalid_token.
  if (now_s - last_used > config_.session_ttl_seconds) {
    store_->write([&](SQLite::Database& db) {
      SQLite::Statement del(db, "DELETE FROM sessions WHERE session_id = ?");
      del.bind(1, s(session_id));
      del.exec();
    });
    return HttpResponse::error(401, "session_expired", "The session has ended; sign in again.");
  }
  // Use keeps a session alive; once a minute is often enough to write it down.
  if (now_s - last_used >= 60) {
    // With a last use written at second 1000, a request at 1059 writes nothing and one at 1060
    // does. The stored time can thus lag by up to 59 seconds, in return for most requests needing
    // no write lock here.
    store_->write([&](SQLite::Database& db) {
      SQLite::Statement touch(db, "UPDATE sessions SET last_used_epoch = ? WHERE session_id = ?");
      touch.bind(1, static_cast<int64_t>(now_s));
      touch.bind(2, s(session_id));
      touch.exec();
    });
  }

  const QByteArray device_header = request.header("x-device-id");
  caller.device_id = QString::fromUtf8(device_header).trimmed();
  if (caller.device_id.isEmpty())
    return HttpResponse::error(400, "missing_device_id", "The X-Device-Id header is required.");
  // The UTF-8 test looks at the raw header, because after decoding a replacement character can no
  // longer be told from one that was sent. The id test looks at the trimmed text, which is the
  // form stored and compared.
  if (!is_utf8(device_header) || !is_safe_id(caller.device_id, 256))
    return HttpResponse::error(400, "invalid_device_id", "The X-Device-Id header is not a device id.");

  if (needs_registered_device) {
    auto db = store_->connect();
    // Registration is looked up per account: the same device id registered under another account
    // does not count.
    SQLite::Statement st(*db, "SELECT 1 FROM devices WHERE user_id = ? AND device_id = ?");
    st.bind(1, s(caller.user_id));
    st.bind(2, s(caller.device_id));
    if (!st.executeStep())
      return HttpResponse::error(403, "device_not_registered", "Register this device before syncing.");
  }
  return caller;
}

// Path and method are settled from the table before authentication, so an unknown address gives
// 404 and a wrong method 405 even without a token. The handlers can take for granted that the
// caller is signed in and, where the table asks for it, registered.
HttpResponse TolvanService::workspace(const HttpRequest& request, const QString& sub_path) {
  struct Route {
    const char* path;
    const char* method;
    bool needs_device;
  };
  // Registration is the one route that must not ask for a registered device, or a new device could
  // never get in. A route added here also needs its own line in the dispatch below, since whatever
  // matches none of those lines is answered by ws_deadlines.
  static const Route kRoutes[] = {{"/devices/register", "POST", false}, {"/sync/push", "POST", true},
                                  {"/sync/pull", "GET", true},          {"/sync/status", "GET", true},
                                  {"/deadlines", "GET", true},          {"/reply-jobs/claim", "POST", true}};
  const Route* route = nullptr;
  for (const Route& r : kRoutes)
    if (sub_path == QLatin1String(r.path)) route = &r;
  if (!route) return HttpResponse::error(404, "not_found", "Nothing is served at this address.");
  if (request.method != route->method) {
    HttpResponse r =
        HttpResponse::error(405, "method_not_allowed", "This address does not take that method.");
    r.add_header("Allow", route->method);
    return r;
  }

  auto auth = authenticate(request, route->needs_device);
  if (auto* refusal = std::get_if<HttpResponse>(&auth)) return *refusal;
  const Caller& caller = std::get<Caller>(auth);

  if (sub_path == QLatin1String("/devices/register")) return ws_register_device(request, caller);
  if (sub_path == QLatin1String("/sync/push")) return ws_push(request, caller);
  if (sub_path == QLatin1String("/sync/pull")) return ws_pull(request, caller);
  if (sub_path == QLatin1String("/sync/status")) return ws_status(caller);
  if (sub_path == QLatin1String("/reply-jobs/claim")) return ws_reply_job(request, caller);
  return ws_deadlines(request, caller);
}

// Can be repeated: registering a known device refreshes its platform, name, app version and
// last-seen time but keeps the first registration time. Overlong texts are clipped and not
// refused.
HttpResponse TolvanService::ws_register_device(const HttpRequest& request, const Caller& caller) {
  const QJsonDocument doc = QJsonDocument::fromJson(request.body);
  if (!doc.isObject())
    return HttpResponse::error(400, "invalid_json", "The request body must be a JSON object.");
  const QJsonObject body = doc.object();
  // The id in the body is optional. When present it must agree with the header, which is the one
  // that gets stored.
  const QString body_device = body.value("device_id").toString().trimmed();
  if (!body_device.isEmpty() && body_device != caller.device_id)
    return HttpResponse::error(400, "device_mismatch", "The device id of the body differs from X-Device-Id.");
  QString platform = body.value("platform").toString().trimmed().left(64);
  // A device stored as "unknown" is counted among the desktops when ws_reply_job works out who
  // could still draft a job.
  if (platform.isEmpty()) platform = QStringLiteral("unknown");
  const QString device_name = body.value("device_name").toString().trimmed().left(200);
  const QString app_version = body.value("app_version").toString().trimmed().left(64);
  const QString at = now_iso();

  QString registered_at;
  store_->write([&](SQLite::Database& db) {
    SQLite::Statement st(
        db,
        "INSERT INTO devices(user_id, device_id, platform, device_name, app_version, registered_at, "
        "last_seen_at) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, device_id) DO UPDATE SET "
        "platform = excluded.platform, device_name = excluded.device_name, "
        "app_version = excluded.app_version, last_seen_at = excluded.last_seen_at");
    st.bind(1, s(caller.user_id));
    st.bind(2, s(caller.device_id));
    st.bind(3, s(platform));
    bind_text_or_null(st, 4, device_name);
    bind_text_or_null(st, 5, app_version);
    st.bind(6, s(at));
    st.bind(7, s(at));
    st.exec();
    // Read back in the same transaction because the conflict branch leaves registered_at alone:
    // for a device seen before, the answer must carry the original time and not the one bound
    // above.
    SQLite::Statement get(db, "SELECT registered_at FROM devices WHERE user_id = ? AND device_id = ?");
    get.bind(1, s(caller.user_id));
    get.bind(2, s(caller.device_id));
    if (get.executeStep()) registered_at = q(get.getColumn(0));
  });
  return HttpResponse::json(200, QJsonObject{{"success", true},
                                             {"device_id", caller.device_id},
                                             {"platform", platform},
                                             {"device_name", device_name},
                                             {"registered_at", registered_at}});
}

// The whole batch runs in one write transaction. A mutation that fails a check lands in "rejected"
// or "conflicts" and the loop goes on, while an exception undoes everything together: change rows,
// entity state, the cursor and the stored answer. A client therefore never has to work out which
// half of a failed push was kept.
HttpResponse TolvanService::ws_push(const HttpRequest& request, const Caller& caller) {
  const QJsonDocument doc = QJsonDocument::fromJson(request.body);
  if (!doc.isObject())
    return HttpResponse::error(400, "invalid_json", "The request body must be a JSON object.");
  const QJsonValue mutations_value = doc.object().value("mutations");
  if (!mutations_value.isArray())
    return HttpResponse::error(422, "invalid_request", "\"mutations\" must be a list.");
  const QJsonArray mutations = mutations_value.toArray();
  if (mutations.size() > kMaxMutationsPerPush)
    return HttpResponse::error(413, "too_many_mutations", "Too many mutations in one push.");
  // A change that names the version it read in a form no version has is refused
  // whole, before anything of the push is applied.
  for (const QJsonValue& value : mutations)
    if (is_malformed_base(value.toObject().value("payload").toObject().value("base_version")))
      return HttpResponse::error(422, "invalid_base_version",
                                 "\"base_version\" must be a whole number that is not negative.");
  // Each mutation id is applied once, and each batch key once per device.
  const QByteArray idempotency_key = request.header("idempotency-key");
  if (idempotency_key.size() > kMaxIdLength)
    return HttpResponse::error(400, "invalid_idempotency_key", "The Idempotency-Key header is too long.");

  // Declared outside the transaction because the lambda fills them and the reply is built from
  // them after the commit.
  QJsonArray accepted, conflicts, rejected;
  qint64 cursor = 0;
  const QString at = now_iso();
  const qint64 now_s = now().micros() / 1000000;
  // The rows of a batch sent before under the same key are not applied again
  // (whatever their ids now), and are answered as they were then.
  qint64 answered_before = 0;
  store_->write([&](SQLite::Database& db) {
    if (!idempotency_key.isEmpty()) {
      // Runs before the lookup, so a key last stored more than 7 days (604,800 seconds) ago counts
      // as new. Only keys of this account and device are cleared.
      SQLite::Statement forget(
          db, "DELETE FROM push_keys WHERE user_id = ? AND device_id = ? AND created_epoch < ?");
      forget.bind(1, s(caller.user_id));
      forget.bind(2, s(caller.device_id));
      forget.bind(3, static_cast<int64_t>(now_s - kPushKeyLifetimeSeconds));
      forget.exec();
      SQLite::Statement earlier(
          db,
          "SELECT answer_json, batch_size FROM push_keys WHERE user_id = ? AND device_id = ? "
          "AND idempotency_key = ?");
      earlier.bind(1, s(caller.user_id));
      earlier.bind(2, s(caller.device_id));
      // Bound as a blob, the way the insert at the end stores it. SQLite never treats a text value
      // and a blob as equal, so binding either side as text would stop repeated batches from being
      // recognised.
      earlier.bind(3, idempotency_key.constData(), static_cast<int>(idempotency_key.size()));
      if (earlier.executeStep()) {
        const QJsonObject answer = parse_object(earlier.getColumn(0).getString());
        accepted = answer.value("accepted").toArray();
        conflicts = answer.value("conflicts").toArray();
        rejected = answer.value("rejected").toArray();
        // If the earlier batch had 3 rows and this one has 5, rows 0 to 2 are skipped and rows 3
        // and 4 are handled, their results added to the lists restored above. Sent again with 3
        // rows, nothing is applied and the old lists go out with the account's present cursor.
        answered_before = earlier.getColumn(1).getInt64();
      }
    }
    QString device_name, platform;
    {
      SQLite::Statement dev(db,
                            "SELECT device_name, platform FROM devices WHERE user_id = ? AND device_id = ?");
      dev.bind(1, s(caller.user_id));
      dev.bind(2, s(caller.device_id));
      if (dev.executeStep()) {
        // The name is copied into each change row as it is now, so renaming the device later does
        // not alter changes already logged.
        device_name = dev.getColumn(0).isNull() ? QString() : q(dev.getColumn(0));
        platform = dev.getColumn(1).isNull() ? QString() : q(dev.getColumn(1));
      }
      SQLite::Statement seen(db, "UPDATE devices SET last_seen_at = ? WHERE user_id = ? AND device_id = ?");
      seen.bind(1, s(at));
      seen.bind(2, s(caller.user_id));
      seen.bind(3, s(caller.device_id));
      seen.exec();
    }
    // Read under the write lock that BEGIN IMMEDIATE took. Two pushes for one account therefore
    // cannot start from the same number and hand out the same sequence twice.
    cursor = account_cursor(db, caller.user_id);

    SQLite::Statement applied(db,
                              "SELECT entity_type, entity_id, operation, version, payload_json FROM changes "
                              "WHERE user_id = ? AND mutation_id = ?");
    // The entity as the account holds it, with the device that wrote it last.
    SQLite::Statement current(
        db,
        "SELECT e.version, e.payload_json, e.deleted_at, c.device_name, c.device_id "
        "FROM entities e LEFT JOIN changes c ON c.user_id = e.user_id AND c.seq = e.seq "
        "WHERE e.user_id = ? AND e.entity_type = ? AND e.entity_id = ?");
    SQLite::Statement add_change(db,
                                 "INSERT INTO changes(user_id, seq, mutation_id, entity_type, entity_id, "
                                 "operation, version, payload_json, "
                                 "updated_at, deleted_at, device_id, device_name, platform, created_at) "
                                 "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Writes the full new state, including a NULL deleted_at for an upsert, which is how an
    // accepted edit brings a deleted entity back. Its seq points at the change row just written,
    // and the statement above joins on that to name the last writer.
    SQLite::Statement put_entity(
        db,
        "INSERT INTO entities(user_id, entity_type, entity_id, version, payload_json, deleted_at, "
        "updated_at, "
        "device_name, seq, open_deadline, due_order) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id, entity_type, entity_id) DO "
        "UPDATE "
        "SET version = excluded.version, payload_json = excluded.payload_json, deleted_at = "
        "excluded.deleted_at, "
        "updated_at = excluded.updated_at, device_name = excluded.device_name, seq = excluded.seq, "
        "open_deadline = excluded.open_deadline, due_order = excluded.due_order");
    // The payload stays, so a later conflict answer can still show what was deleted. MAX keeps the
    // version from falling: a catalogue entry at 7 deleted with version 2 remains at 7. Clearing
    // open_deadline takes the row out of the open-deadline index.
    SQLite::Statement delete_entity(
        db,
        "UPDATE entities SET deleted_at = ?, version = MAX(version, ?), seq = ?, open_deadline = 0 "
        "WHERE user_id = ? AND entity_type = ? AND entity_id = ?");

    auto reject = [&](const QJsonValue& mutation_id, const QString& reason) {
      rejected.append(QJsonObject{{"mutation_id", mutation_id.isString() ? mutation_id : QJsonValue()},
                                  {"error", reason}});
    };

    qint64 position = 0;
    for (const QJsonValue& value : mutations) {
      // Positions count every row of the batch, including skipped and refused ones, so they line
      // up with the batch_size stored for the earlier push.
      if (position++ < answered_before) continue;
      const QJsonObject m = value.toObject();
      const QJsonValue id_value = m.value("mutation_id");
      const QString mutation_id = id_value.toString();
      if (!value.isObject() || !is_safe_id(mutation_id, kMaxIdLength)) {
        reject(id_value, QStringLiteral("invalid_mutation_id"));
        continue;
      }
      const QString entity_type = m.value("entity_type").toString();
      const QString entity_id = m.value("entity_id").toString();
      // The operation is trimmed and lower-cased, so " Upsert " is accepted, whereas the entity
      // type must match exactly.
      const QString operation = m.value("operation").toString().trimmed().toLower();
      const auto version = mutation_version(m.value("version"));
      // A missing payload becomes {}, which lets a delete be sent without one. An explicit null is
      // not replaced and is refused below as invalid_payload.
      const QJsonValue payload_value =
          m.value("payload").isUndefined() ? QJsonValue(QJsonObject()) : m.value("payload");
      if (entity_type != QLatin1String("deadline") && entity_type != QLatin1String("case")) {
        reject(id_value, QStringLiteral("unsupported_entity_type"));
        continue;
      }
      if (!is_safe_id(entity_id, kMaxIdLength)) {
        reject(id_value, QStringLiteral("invalid_entity_id"));
        continue;
      }
      if (operation != QLatin1String("upsert") && operation != QLatin1String("delete")) {
        reject(id_value, QStringLiteral("unsupported_operation"));
        continue;
      }
      if (!version) {
        reject(id_value, QStringLiteral("invalid_version"));
        continue;
      }
      if (!payload_value.isObject()) {
        reject(id_value, QStringLiteral("invalid_payload"));
        continue;
      }
      // The size is taken from the compact form that will be stored, so spaces and line breaks in
      // the request do not count towards the 64 KiB.
      const QByteArray payload_json = QJsonDocument(payload_value.toObject()).toJson(QJsonDocument::Compact);
      if (payload_json.size() > kMaxPayloadBytes) {
        reject(id_value, QStringLiteral("payload_too_large"));
        continue;
      }

      // A mutation id names one change: the same change sent again is answered as
      // taken, but an id that comes back with other content was never applied.
      applied.bind(1, s(caller.user_id));
      applied.bind(2, s(mutation_id));
      // Three outcomes: empty means the id is not in the log, true means the same change came
      // again, false means the id is taken by a different change. Payloads are compared after
      // parsing, so key order and spacing do not make them differ.
      std::optional<bool> same_change;
      if (applied.executeStep())
        same_change = q(applied.getColumn(0)) == entity_type && q(applied.getColumn(1)) == entity_id &&
                      q(applied.getColumn(2)) == operation && applied.getColumn(3).getInt64() == *version &&
                      parse_object(applied.getColumn(4).getString()) == payload_value.toObject();
      // The statement is prepared once and shared by the whole loop. SQLite refuses new bindings
      // on a statement that is still on a row, so it must be reset before the next mutation,
      // whichever way this one ends.
      applied.reset();
      if (same_change) {
        if (*same_change)
          accepted.append(mutation_id);
        else
          conflicts.append(QJsonObject{{"mutation_id", mutation_id},
                                       {"entity_type", entity_type},
                                       {"entity_id", entity_id},
                                       {"reason", "mutation_id_reused"}});
        continue;
      }
      const QString updated_at = m.value("updated_at").toString().left(64);
      const QString deleted_at = m.value("deleted_at").toString().trimmed().left(64);
      // A deletion time turns even an upsert into a delete. The change row still keeps the
      // operation as it was sent, along with that time.
      const bool is_delete = operation == QLatin1String("delete") || !deleted_at.isEmpty();

      current.bind(1, s(caller.user_id));
      current.bind(2, s(entity_type));
      current.bind(3, s(entity_id));
      std::optional<qint64> stored_version;
      QJsonObject stored_payload;
      bool stored_deleted = false;
      QString stored_device, stored_device_id;
      if (current.executeStep()) {
        stored_version = current.getColumn(0).getInt64();
        stored_payload = parse_object(current.getColumn(1).getString());
        // An empty deletion time counts as not deleted, as it does for an incoming change.
        stored_deleted = !current.getColumn(2).isNull() && !q(current.getColumn(2)).isEmpty();
        stored_device = current.getColumn(3).isNull() ? QString() : q(current.getColumn(3));
        stored_device_id = current.getColumn(4).isNull() ? QString() : q(current.getColumn(4));
      }
      current.reset();
      // To be called only after check_conflict has returned Conflict, which guarantees that
      // stored_version is set. The answer carries the stored state so the device can settle the
      // conflict without pulling first.
      auto conflict = [&](const char* reason) {
        QJsonObject c{{"mutation_id", mutation_id},
                      {"entity_type", entity_type},
                      {"entity_id", entity_id},
                      {"server_version", *stored_version},
                      {"server_deleted", stored_deleted},
                      {"server_payload", stored_payload},
                      {"reason", reason}};
        if (!stored_device.isEmpty()) c.insert("server_device_name", stored_device);
        if (!stored_device_id.isEmpty()) c.insert("server_device_id", stored_device_id);
        conflicts.append(c);
      };
      const ConflictCheck check =
          check_conflict(entity_type, entity_id, is_delete, *version, payload_value.toObject(),
                         stored_version, stored_payload, stored_deleted);
      if (check == ConflictCheck::Conflict) {
        conflict(is_delete ? "changed_since_read" : (stored_deleted ? "deleted_elsewhere" : "stale_version"));
        continue;
      }
      if (check == ConflictCheck::AlreadyHeld) {
        // Nothing is written to the change log, so this mutation id stays unknown; sent again
        // outside a keyed batch, it is judged afresh.
        accepted.append(mutation_id);  // the account holds this content already
        continue;
      }

      // A number is taken only once every check has passed, so refused mutations leave no gaps.
      // From cursor 10, three mutations with the middle one refused get 11 and 12.
      const qint64 seq = ++cursor;
      add_change.bind(1, s(caller.user_id));
      add_change.bind(2, static_cast<int64_t>(seq));
      add_change.bind(3, s(mutation_id));
      add_change.bind(4, s(entity_type));
      add_change.bind(5, s(entity_id));
      add_change.bind(6, s(operation));
      add_change.bind(7, static_cast<int64_t>(*version));
      add_change.bind(8, payload_json.toStdString());
      bind_text_or_null(add_change, 9, updated_at);
      bind_text_or_null(add_change, 10, deleted_at);
      add_change.bind(11, s(caller.device_id));
      bind_text_or_null(add_change, 12, device_name);
      bind_text_or_null(add_change, 13, platform);
      add_change.bind(14, s(at));
      add_change.exec();
      add_change.reset();

      // A device name inside the payload wins over the registered name in the entity row. The
      // change row keeps the registered name.
      const QString entity_device = payload_value.toObject().value("device_name").toString();
      // A delete of an entity the account does not hold takes the other branch and creates a row
      // already marked deleted. Later edits are then judged against that delete and not taken as
      // new.
      if (is_delete && stored_version) {
        // A deleted deadline stands above every version it deleted, also when the delete
        // named none: an edit made without seeing the delete is then refused, not applied.
        const qint64 deleted_version = is_versioned(entity_type, entity_id, payload_value.toObject())
                                           ? std::max(*version, *stored_version + 1)
                                           : *version;
        delete_entity.bind(1, s(deleted_at.isEmpty() ? at : deleted_at));
        // For a deadline stored at version 5, a delete sent as version 3 gives 6, and one sent as
        // version 9 gives 9.
        delete_entity.bind(2, static_cast<int64_t>(deleted_version));
        delete_entity.bind(3, static_cast<int64_t>(seq));
        delete_entity.bind(4, s(caller.user_id));
        delete_entity.bind(5, s(entity_type));
        delete_entity.bind(6, s(entity_id));
        delete_entity.exec();
        delete_entity.reset();
      } else {
        put_entity.bind(1, s(caller.user_id));
        put_entity.bind(2, s(entity_type));
        put_entity.bind(3, s(entity_id));
        put_entity.bind(4, static_cast<int64_t>(*version));
        put_entity.bind(5, payload_json.toStdString());
        if (is_delete)
          put_entity.bind(6, s(deleted_at.isEmpty() ? at : deleted_at));
        else
          put_entity.bind(6);
        bind_text_or_null(put_entity, 7, updated_at);
        bind_text_or_null(put_entity, 8, entity_device.isEmpty() ? device_name : entity_device);
        put_entity.bind(9, static_cast<int64_t>(seq));
        // The list position is worked out at write time and stored with the row, so ws_deadlines
        // can page through the index without parsing every payload. No position means the row is
        // not in the open list; its due_order is then only a filler that open_deadline = 0 keeps
        // out of the index.
        const auto order = open_deadline_order(entity_type, entity_id, payload_value.toObject(), is_delete);
        put_entity.bind(10, order ? 1 : 0);
        put_entity.bind(11, static_cast<int64_t>(order.value_or(kNoDue)));
        put_entity.exec();
        put_entity.reset();
      }
      accepted.append(mutation_id);
    }

    // Written once for the whole batch, in the same transaction as the rows it counts. If nothing
    // was applied, it puts back the value it read.
    SQLite::Statement advance(db, "UPDATE accounts SET last_seq = ? WHERE user_id = ?");
    advance.bind(1, static_cast<int64_t>(cursor));
    advance.bind(2, s(caller.user_id));
    advance.exec();
    if (!idempotency_key.isEmpty()) {
      // Replaces the earlier row for the key, so the 7 days run again from this push, and the
      // stored answer covers the rows of both attempts.
      SQLite::Statement keep(
          db,
          "INSERT OR REPLACE INTO push_keys(user_id, device_id, idempotency_key, answer_json, "
          "created_epoch, batch_size) VALUES(?, ?, ?, ?, ?, ?)");
      keep.bind(1, s(caller.user_id));
      keep.bind(2, s(caller.device_id));
      keep.bind(3, idempotency_key.constData(), static_cast<int>(idempotency_key.size()));
      keep.bind(4, QJsonDocument(push_answer(accepted, conflicts, rejected, cursor))
                       .toJson(QJsonDocument::Compact)
                       .toStdString());
      keep.bind(5, static_cast<int64_t>(now_s));
      // The larger count is kept. If 5 rows were answered before and a retry brings only 3,
      // storing 3 would let the last two be applied again by a later full retry.
      keep.bind(6, static_cast<int64_t>(std::max<qint64>(answered_before, mutations.size())));
      keep.exec();
    }
  });
  return HttpResponse::json(200, push_answer(accepted, conflicts, rejected, cursor));
}

// Pages forward through the account's change log. A client repeats the call with the returned
// cursor until has_more is false.
HttpResponse TolvanService::ws_pull(const HttpRequest& request, const Caller& caller) {
  // Sequence numbers start at 1 and the query takes rows strictly after the cursor, so the default
  // of 0 reads the log from its beginning.
  const auto since = query_number(request, QStringLiteral("since_cursor"), 0);
  if (!since) return HttpResponse::error(400, "invalid_cursor", "\"since_cursor\" must be a whole number.");
  const auto limit_value = query_number(request, QStringLiteral("limit"), kDefaultPullLimit);
  if (!limit_value || *limit_value < 1)
    return HttpResponse::error(400, "invalid_limit", "\"limit\" must be a positive whole number.");
  const qint64 limit = std::min<qint64>(*limit_value, kMaxPullLimit);

  QJsonArray changes;
  qint64 head = 0;
  // Stands for "no row handed out yet". Both the size check and the final cursor test for it,
  // which works because no stored sequence number is negative.
  qint64 last = -1;
  qint64 bytes = 0;
  {
    auto db = store_->connect();
    SQLite::Transaction snapshot(*db);  // the head and the rows from one snapshot
    head = account_cursor(*db, caller.user_id);
    SQLite::Statement st(*db,
                         "SELECT seq, mutation_id, entity_type, entity_id, operation, version, payload_json, "
                         "updated_at, deleted_at, device_id, device_name, platform, created_at FROM changes "
                         "WHERE user_id = ? AND seq > ? ORDER BY seq LIMIT ?");
    st.bind(1, s(caller.user_id));
    st.bind(2, static_cast<int64_t>(*since));
    st.bind(3, static_cast<int64_t>(limit));
    while (st.executeStep()) {
      // A client that asks for many large rows gets them over several answers.
      bytes += change_size(st);
      // The first row goes out even when it alone exceeds the cap, or the client could never get
      // past it. The check comes before last is updated, so the row that did not fit lies beyond
      // the returned cursor and opens the next page.
      if (last >= 0 && bytes > config_.pull_max_bytes) break;
      last = st.getColumn(0).getInt64();
      changes.append(QJsonObject{{"cursor", QString::number(last)},
                                 {"mutation_id", q(st.getColumn(1))},
                                 {"entity_type", q(st.getColumn(2))},
                                 {"entity_id", q(st.getColumn(3))},
                                 {"operation", q(st.getColumn(4))},
                                 {"version", static_cast<qint64>(st.getColumn(5).getInt64())},
                                 {"payload", parse_object(st.getColumn(6).getString())},
                                 {"updated_at", text_or_null(st.getColumn(7))},
                                 {"deleted_at", text_or_null(st.getColumn(8))},
                                 {"device_id", text_or_null(st.getColumn(9))},
                                 {"device_name", text_or_null(st.getColumn(10))},
                                 {"platform", text_or_null(st.getColumn(11))},
                                 {"created_at", q(st.getColumn(12))}});
    }
    snapshot.commit();
  }
  // Past the last row handed out, or the head when nothing is left.
  const qint64 cursor = last >= 0 ? last : head;
  // With head 40 and since_cursor 20, a limit of 10 returns cursor 30 and has_more true. Two calls
  // later no rows are left, and the cursor is the head itself with has_more false.
  return HttpResponse::json(
      200,
      QJsonObject{{"changes", changes}, {"cursor", QString::number(cursor)}, {"has_more", cursor < head}});
}

// Lets a device compare its own cursor with the head without fetching changes. The device count
// takes in phones as well as desktops.
HttpResponse TolvanService::ws_status(const Caller& caller) {
  auto db = store_->connect();
  const qint64 head = account_cursor(*db, caller.user_id);
  SQLite::Statement st(*db, "SELECT COUNT(*) FROM devices WHERE user_id = ?");
  st.bind(1, s(caller.user_id));
  const qint64 devices = st.executeStep() ? st.getColumn(0).getInt64() : 0;
  return HttpResponse::json(200, QJsonObject{{"cursor", QString::number(head)},
                                             {"device_id", caller.device_id},
                                             {"devices", devices},
                                             {"server_time", now_iso()}});
}

// One desktop drafts each reply job: "claim" answers whether the caller is that
// desktop (the first to ask, until it reports "drafted" or its lease runs out);
// "cannot_draft" gives up the caller's claim and answers whether every desktop of
// the account has now said it cannot draft the job, or another one drafted it. A newer version of the job
// (opened again on the phone) starts afresh.
HttpResponse TolvanService::ws_reply_job(const HttpRequest& request, const Caller& caller) {
  const QJsonDocument doc = QJsonDocument::fromJson(request.body);
  if (!doc.isObject())
    return HttpResponse::error(400, "invalid_json", "The request body must be a JSON object.");
  const QJsonObject body = doc.object();
  const QString job_id = body.value("job_id").toString();
  if (!is_safe_id(job_id, kMaxIdLength))
    return HttpResponse::error(422, "invalid_job_id", "\"job_id\" must name a job.");
  const auto version = mutation_version(body.value("version"));
  if (!version) return HttpResponse::error(422, "invalid_version", "\"version\" must be a whole number.");
  const QString action = body.value("action").toString();
  if (action != QLatin1String("claim") && action != QLatin1String("drafted") &&
      action != QLatin1String("cannot_draft"))
    return HttpResponse::error(422, "invalid_action", "\"action\" must be claim, drafted or cannot_draft.");
  const qint64 now_s = now().micros() / 1000000;
  QJsonObject answer;
  store_->write([&](SQLite::Database& db) {
    // Runs a statement that returns no rows, binding the values to its placeholders in the order
    // given, text as text and numbers as 64-bit integers.
    auto run = [&](const char* sql, std::initializer_list<std::variant<QString, qint64>> values) {
      SQLite::Statement st(db, sql);
      int i = 0;
      for (const auto& v : values) {
        ++i;
        if (const auto* text = std::get_if<QString>(&v))
          st.bind(i, s(*text));
        else
          st.bind(i, static_cast<int64_t>(std::get<qint64>(v)));
      }
      st.exec();
    };
    // Claims and refusals of an older version of the job are over.
    run("DELETE FROM reply_job_claims WHERE user_id = ? AND job_id = ? AND job_version < ?",
        {caller.user_id, job_id, *version});
    // Strictly older rows go, finished claims included: a request for version 3 clears a drafted
    // claim on version 2. A request for an older version than the stored one removes nothing.
    run("DELETE FROM reply_job_declines WHERE user_id = ? AND job_id = ? AND job_version < ?",
        {caller.user_id, job_id, *version});
    // Read after the clean-up above, so a claim found here is for the requested version or a newer
    // one.
    std::optional<qint64> held_version, claimed_epoch;
    QString holder, held_draft_name;
    bool drafted = false;
    {
      SQLite::Statement st(db,
                           "SELECT job_version, device_id, drafted, claimed_epoch, draft_name "
                           "FROM reply_job_claims WHERE user_id = ? AND job_id = ?");
      st.bind(1, s(caller.user_id));
      st.bind(2, s(job_id));
      if (st.executeStep()) {
        held_version = st.getColumn(0).getInt64();
        holder = q(st.getColumn(1));
        drafted = st.getColumn(2).getInt() != 0;
        claimed_epoch = st.getColumn(3).getInt64();
        if (!st.getColumn(4).isNull()) held_draft_name = q(st.getColumn(4));
      }
    }
    const bool mine = held_version && holder == caller.device_id;
    if (action == QLatin1String("claim")) {
      // Another desktop's unfinished claim taken at second 1000 blocks the job up to second 1899
      // and is free from 1900 on. A drafted claim is never free, and a request for an older
      // version cannot displace a claim on a newer one.
      const bool free =
          !held_version || (!drafted && holder != caller.device_id && *version >= *held_version &&
                            now_s - *claimed_epoch >= kReplyClaimLeaseSeconds);
      // A claim made again, or taken over from a desktop that never reported, may find
      // the draft that desktop wrote: its file's name goes with the answer.
      const QString draft_name = body.value("draft_name").toString().trimmed().left(kMaxIdLength);
      // Asking again is harmless for the holder: it is told yes once more and the row stays as it
      // is, so the 15 minutes still run from the first claim.
      if (mine && !drafted) {
        answer.insert("claimed", true);
        if (!held_draft_name.isEmpty()) answer.insert("earlier_draft_name", held_draft_name);
      } else if (free) {
        SQLite::Statement put(
            db,
            "INSERT OR REPLACE INTO reply_job_claims(user_id, job_id, job_version, device_id, "
            "drafted, claimed_epoch, draft_name) VALUES(?, ?, ?, ?, 0, ?, ?)");
        put.bind(1, s(caller.user_id));
        put.bind(2, s(job_id));
        put.bind(3, static_cast<int64_t>(*version));
        put.bind(4, s(caller.device_id));
        put.bind(5, static_cast<int64_t>(now_s));
        // If the new claimant names no file, the earlier name is kept, so whoever takes the job
        // over next can still look for that draft.
        bind_text_or_null(put, 6, draft_name.isEmpty() ? held_draft_name : draft_name);
        put.exec();
        answer.insert("claimed", true);
        if (held_version && *version == *held_version && !held_draft_name.isEmpty())
          answer.insert("earlier_draft_name", held_draft_name);
      } else {
        answer.insert("claimed", false);
        // Tells the refused desktop whether the job is finished or only being worked on. A holder
        // that already reported its draft also ends up here, with its own device name in the
        // answer.
        answer.insert("drafted", drafted);
        SQLite::Statement name(db, "SELECT device_name FROM devices WHERE user_id = ? AND device_id = ?");
        name.bind(1, s(caller.user_id));
        name.bind(2, s(holder));
        if (name.executeStep() && !name.getColumn(0).isNull())
          answer.insert("device_name", q(name.getColumn(0)));
      }
      // Leaves only the lambda; the store still commits, including the clean-up of older versions.
      return;
    }
    if (action == QLatin1String("drafted")) {
      // A desktop whose claim was taken over meanwhile gets ok false, and the new holder's claim
      // is not marked as drafted on its behalf.
      if (!mine) {
        answer.insert("ok", false);
        return;
      }
      run("UPDATE reply_job_claims SET drafted = 1 WHERE user_id = ? AND job_id = ?",
          {caller.user_id, job_id});
      answer.insert("ok", true);
      return;
    }
    // cannot_draft
    if (mine && !drafted)
      run("DELETE FROM reply_job_claims WHERE user_id = ? AND job_id = ?", {caller.user_id, job_id});
    run("INSERT OR REPLACE INTO reply_job_declines(user_id, job_id, job_version, device_id) VALUES(?, ?, ?, "
        "?)",
        {caller.user_id, job_id, *version, caller.device_id});
    // Phones ask for jobs; every other registered device is a desktop that might draft it.
    SQLite::Statement left(db,
                           "SELECT COUNT(*) FROM devices d WHERE d.user_id = ? "
                           "AND lower(COALESCE(d.platform, '')) NOT IN ('ios', 'ipados', 'android') "
                           "AND NOT EXISTS (SELECT 1 FROM reply_job_declines r WHERE r.user_id = d.user_id "
                           "AND r.job_id = ? AND r.device_id = d.device_id)");
    // A device without a platform counts as a desktop. Declines are matched without looking at
    // their version, which works because those of older versions were deleted at the start of this
    // transaction.
    left.bind(1, s(caller.user_id));
    left.bind(2, s(job_id));
    // The caller's own decline is already stored and so is not counted here. With two desktops and
    // a phone, the first decline leaves 1 and the second leaves 0.
    const qint64 may_draft = left.executeStep() ? left.getColumn(0).getInt64() : 0;
    bool claimed_elsewhere = false;
    {
      SQLite::Statement st(db, "SELECT 1 FROM reply_job_claims WHERE user_id = ? AND job_id = ?");
      st.bind(1, s(caller.user_id));
      st.bind(2, s(job_id));
      // The caller's unfinished claim is gone by now, so a row found here is another desktop's
      // claim or a draft already reported.
      claimed_elsewhere = st.executeStep();
    }
    // Both parts are needed: a desktop may hold the claim after declining earlier, and the job is
    // not over while it works.
    answer.insert("ended", may_draft == 0 && !claimed_elsewhere);
    answer.insert("drafted", drafted && !mine);
  });
  return HttpResponse::json(200, answer);
}

// Serves the open list in due order, a page at a time, from the columns ws_push keeps up to date.
// Its cursor is a place in that order and not a sequence number, so it cannot be exchanged with
// the cursor of push and pull.
HttpResponse TolvanService::ws_deadlines(const HttpRequest& request, const Caller& caller) {
  QString scope = request.query.value(QStringLiteral("scope")).trimmed();
  if (scope.isEmpty()) scope = QStringLiteral("bell");
  if (scope != QLatin1String("bell"))
    return HttpResponse::error(400, "unsupported_scope", "Only the \"bell\" scope is served.");
  const auto limit_value = query_number(request, QStringLiteral("limit"), kDefaultDeadlineLimit);
  if (!limit_value || *limit_value < 1)
    return HttpResponse::error(400, "invalid_limit", "\"limit\" must be a positive whole number.");
  const qint64 limit = std::min<qint64>(*limit_value, kMaxDeadlineLimit);
  // A later page starts past the cursor of the one before.
  std::optional<DeadlinePosition> after;
  const QString since = request.query.value(QStringLiteral("since_cursor")).trimmed();
  if (!since.isEmpty()) {
    after = DeadlinePosition::decode(since);
    if (!after)
      return HttpResponse::error(400, "invalid_cursor", "\"since_cursor\" is not a cursor of this list.");
  }

  QJsonArray out;
  std::optional<DeadlinePosition> last;
  bool has_more = false;
  {
    // The literal open_deadline = 1 in both queries has to stay as written: it is what lets SQLite
    // use the partial index made with the same condition.
    auto db = store_->connect();
    // One page's rows, read from the cursor in the index's order (one more
    // tells whether more follow); only those are parsed.
    SQLite::Statement st(*db, after ? "SELECT entity_id, due_order, version, payload_json, device_name "
                                      "FROM entities WHERE user_id = ? AND open_deadline = 1 "
                                      "AND (due_order, entity_id) > (?, ?) "
                                      "ORDER BY due_order, entity_id LIMIT ?"
                                    : "SELECT entity_id, due_order, version, payload_json, device_name "
                                      "FROM entities WHERE user_id = ? AND open_deadline = 1 "
                                      "ORDER BY due_order, entity_id LIMIT ?");
    int index = 1;
    st.bind(index++, s(caller.user_id));
    // The pair is compared due time first, then id. After (100, "b") come (100, "c") and then
    // (101, "a"), so deadlines that share a due time are neither skipped nor repeated between
    // pages.
    if (after) {
      st.bind(index++, static_cast<int64_t>(after->due_order));
      st.bind(index++, s(after->entity_id));
    }
    // The limit is placeholder 4 when a cursor was given and 2 when not, hence the running index.
    st.bind(index, static_cast<int64_t>(limit + 1));
    qint64 bytes = 0;
    int rows = 0;
    while (st.executeStep()) {
      // The extra row only proves that more follow; it is not returned and does not move the
      // cursor.
      if (++rows > limit) {
        has_more = true;
        break;
      }
      const DeadlinePosition position{st.getColumn(1).getInt64(), q(st.getColumn(0))};
      const QJsonObject payload = parse_object(st.getColumn(3).getString());
      // Turns a missing payload field into null, so each item has the same keys whatever the
      // client stored.
      auto field = [&](const char* name) {
        const QJsonValue v = payload.value(QLatin1String(name));
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
      };
      QJsonValue device_name = field("device_name");
      // Falls back to the name stored beside the entity, which ws_push took from the registered
      // device when the payload had none.
      if (device_name.isNull() && !st.getColumn(4).isNull()) device_name = q(st.getColumn(4));
      QJsonValue timezone = field("timezone");
      if (timezone.isNull()) timezone = QStringLiteral("UTC");
      const QJsonObject item{{"entity_id", position.entity_id},
                             {"payload", payload},
                             {"title", field("title")},
                             {"due_at", field("due_at")},
                             {"timezone", timezone},
                             {"workspace_id", field("workspace_id")},
                             {"case_name", field("case_name")},
                             {"device_name", device_name},
                             {"version", static_cast<qint64>(st.getColumn(2).getInt64())}};
      // One item larger than the cap still comes, alone.
      bytes += QJsonDocument(item).toJson(QJsonDocument::Compact).size() + 1;
      // The item that would pass the cap is left out and last still points at the one before it,
      // so the next page begins with that item.
      if (last && bytes > config_.pull_max_bytes) {
        has_more = true;
        break;
      }
      out.append(item);
      last = position;
    }
  }
  // The count is that of this page, not of all open deadlines.
  QJsonObject answer{{"items", out}, {"scope", scope}, {"count", out.size()}, {"has_more", has_more}};
  // An empty page hands back the cursor it was asked with, so the client keeps its place; on a
  // first request that is empty text, which again means the start of the list.
  answer.insert("cursor", last ? last->encode() : since);
  return HttpResponse::json(200, answer);
}

}  // namespace tolvan_service
