#pragma once
// Every text the interface shows is written in the code as an English key and looked
// up here in the table of the current language: "ar" Arabic, "en" English, anything
// else Hebrew. One process-wide manager, `translation_manager`; a key the current table
// lacks comes back unchanged (no fallback to another language).
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

using TranslationTable = QHash<QString, QString>;

class TranslationManager {
 public:
  constexpr TranslationManager() = default;
  TranslationManager(const TranslationManager&) = delete;
  TranslationManager& operator=(const TranslationManager&) = delete;

  // Stores the code as given and makes its table current ("ar", "en" exactly; any other
  // value, "AR" and "" included, selects Hebrew). Main thread only.
  void set_language(const QString& language);
  // The current table's text of the key, or the key itself. Safe from any thread.
  QString translate(const QString& text) const;

  // The code passed to the last set_language; absent before the first call.
  std::optional<QString> language() const;
  // The current table (empty before the first set_language).
  const TranslationTable& translations() const;

  // The table of "ar", "en" or "he", built on first use and kept for the process.
  static const TranslationTable& table_for(const QString& code);

 private:
  std::atomic<const TranslationTable*> table_{nullptr};
  QString language_;
  bool has_language_ = false;
};

extern TranslationManager translation_manager;

// translation_manager.translate(key): the lookup for code that is not handed a translator.
QString t(const QString& key);

// A text that shows a count with a noun has a row per form the noun takes
// beside the key's own row: "<key> [one]" for 1, "[two]" for 2, "[few]" for 3
// to 10 and "[many]" for 11 to 99 (the last two digits counting, as in Arabic).
// A form a table lacks falls back to the key's own row, so English and Hebrew
// need only "[one]"; Arabic's own row is the form of 0 and of 100 on.
QString count_form_key(const QString& key, qint64 count);
// The caller's lookup of the count's form row when it has one, else of the key.
QString count_text(const std::function<QString(const QString&)>& lookup, const QString& key, qint64 count);
// count_text with the current table, the count written for {count}.
QString tn(const QString& key, qint64 count);

// One of several counts in a text, each shown with its own noun or adjective:
// `{name}` in the text, `noun_key` the rows of its forms ("{count} years", "1 year").
struct CountedPart {
  QString name;
  QString noun_key;
  qint64 count = 0;
};
// A text of several counts: the key's own row, the counts written in, while every
// count takes its noun's own form; else "<key> [parts]", each part its count's form
// of its noun. A table without that row keeps the key's own row. A placeholder left
// unfilled leaves the text as its row reads (see platform::fill_braces).
QString counted_parts_text(const std::function<QString(const QString&)>& lookup, const QString& key,
                           const QList<CountedPart>& parts);
