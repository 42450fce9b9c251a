/*
 * Looks up interface texts in JSON tables built into the program and chooses the wording that fits
 * a count. Setting the language loads that language's table on first use and publishes a pointer
 * to it, which the lookups then read. A text without a row comes back unchanged, and the count
 * helpers rely on this to notice a missing form and fall back to the plain key.
 */
#include "translations/translation_manager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cstdio>
#include <mutex>

#include "platform/log.h"
#include "platform/text.h"

// Constant initialisation makes the object ready before any dynamic initialiser runs, so a static
// in another file may call t() and gets its key back.
constinit TranslationManager translation_manager;

// Outside any namespace: Q_INIT_RESOURCE declares the resource's registration function.
static void init_translation_resources() {
  // The tables are compiled into a static library; register them before the first read.
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(translations); });
}

namespace {

TranslationTable read_table(const QString& code) {
  init_translation_resources();
  TranslationTable table;
  QFile file(QStringLiteral(":/translations/%1.json").arg(code));
  if (!file.open(QIODevice::ReadOnly)) {
    platform::log("I18N", "missing table " + code);
    return table;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    platform::log("I18N", "broken table " + code + ": " + error.errorString());
    return table;
  }
  const QJsonObject rows = doc.object();
  table.reserve(rows.size());
  // Rows whose value is not a string are dropped, so looking them up gives the key back like any
  // missing row.
  for (auto it = rows.begin(); it != rows.end(); ++it)
    if (it.value().isString()) table.insert(it.key(), it.value().toString());
  return table;
}

}  // namespace

const TranslationTable& TranslationManager::table_for(const QString& code) {
  // Each table is read once, on first use, and is neither changed nor freed while the program
  // runs. That is why table_ can hold a bare pointer to it. A failed read is kept as an empty
  // table and not tried again.
  static std::once_flag ar_once, en_once, he_once;
  static TranslationTable ar, en, he;
  if (code == QLatin1String("ar")) {
    std::call_once(ar_once, [] { ar = read_table(QStringLiteral("ar")); });
    return ar;
  }
  if (code == QLatin1String("en")) {
    std::call_once(en_once, [] { en = read_table(QStringLiteral("en")); });
    return en;
  }
  std::call_once(he_once, [] { he = read_table(QStringLiteral("he")); });
  return he;
}

void TranslationManager::set_language(const QString& language) {
  language_ = language;
  has_language_ = true;
  const QString code =
      (language == QLatin1String("ar") || language == QLatin1String("en")) ? language : QStringLiteral("he");
  // The release store pairs with the acquire loads in translate and translations, so a thread that
  // sees the pointer also sees the filled table.
  table_.store(&table_for(code), std::memory_order_release);
}

QString TranslationManager::translate(const QString& text) const {
  const TranslationTable* table = table_.load(std::memory_order_acquire);
  if (!table) return text;
  const auto it = table->constFind(text);
  return it == table->constEnd() ? text : it.value();
}

std::optional<QString> TranslationManager::language() const {
  if (!has_language_) return std::nullopt;
  return language_;
}

const TranslationTable& TranslationManager::translations() const {
  static const TranslationTable empty;
  const TranslationTable* table = table_.load(std::memory_order_acquire);
  return table ? *table : empty;
}

QString t(const QString& key) { return translation_manager.translate(key); }

QString count_form_key(const QString& key, qint64 count) {
  const qint64 n = count < 0 ? -count : count;
  // The last two digits decide few and many, but one and two need the whole number: 103 gives few
  // and 111 many, while 0, 100, 101 and 102 keep the plain key. The sign is ignored, so -1 counts
  // as one.
  const qint64 tens = n % 100;
  if (n == 1) return key + QStringLiteral(" [one]");
  if (n == 2) return key + QStringLiteral(" [two]");
  if (tens >= 3 && tens <= 10) return key + QStringLiteral(" [few]");
  if (tens >= 11 && tens <= 99) return key + QStringLiteral(" [many]");
  return key;
}

QString count_text(const std::function<QString(const QString&)>& lookup, const QString& key, qint64 count) {
  const QString form = count_form_key(key, count);
  if (form != key) {
    // A lookup gives back the key itself for a row its table lacks.
    const QString text = lookup(form);
    // Getting the form key back means the table has no such row, so the plain key is used instead.
    if (text != form) return text;
  }
  return lookup(key);
}

QString tn(const QString& key, qint64 count) {
  return count_text(t, key, count).replace(QStringLiteral("{count}"), QString::number(count));
}

QString counted_parts_text(const std::function<QString(const QString&)>& lookup, const QString& key,
                           const QList<CountedPart>& parts) {
  QMap<QString, QString> numbers;
  QMap<QString, QString> phrases;
  bool own_forms = true;
  for (const CountedPart& part : parts) {
    const QString number = QString::number(part.count);
    const QString form = count_text(lookup, part.noun_key, part.count);
    // A part has a form of its own when its text differs from the plain noun's. One such part is
    // enough to choose the [parts] frame below.
    own_forms = own_forms && form == lookup(part.noun_key);
    numbers.insert(part.name, number);
    phrases.insert(part.name, QString(form).replace(QStringLiteral("{count}"), number));
  }
  if (!own_forms) {
    const QString parts_key = key + QStringLiteral(" [parts]");
    const QString frame = lookup(parts_key);
    // The frame takes whole phrases, number and noun together. If its row is missing, or no part
    // has its own form, the plain sentence is filled with bare numbers.
    if (frame != parts_key) return platform::fill_braces(frame, phrases);
  }
  return platform::fill_braces(lookup(key), numbers);
}
