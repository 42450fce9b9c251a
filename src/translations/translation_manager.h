#pragma once
// Every text the interface shows is written in the code as an English key and looked
// up here in the table of the current language: "ar" Arabic, "en" English, anything
// else Hebrew. One process-wide manager, `translation_manager`; a key the current table
// lacks comes back unchanged (no fallback to another language).
#include <QHash>
#include <QString>
#include <atomic>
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
