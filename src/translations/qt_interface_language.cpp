/*
 * Switches Qt's own texts and default locale to the interface language. A language code is first
 * narrowed to one of the three supported ones, which then picks both the locale and the
 * translation file. One translator at most is remembered between calls, and each call removes it
 * before trying the next, so a failed load leaves Qt's built-in English texts.
 */
#include "translations/qt_interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// Unknown and empty codes become Hebrew. TranslationManager::set_language makes the same choice,
// and the two must agree or Qt's dialogs would differ from the program's texts.
QString table_code(const QString& language) {
  return (language == QLatin1String("ar") || language == QLatin1String("en")) ? language
                                                                              : QStringLiteral("he");
}

// Owned by the application object, so it goes with it.
QPointer<QTranslator>& installed_translator() {
  static QPointer<QTranslator> translator;
  return translator;
}

}  // namespace

QLocale interface_locale(const QString& language) {
  const QString code = table_code(language);
  if (code == QLatin1String("ar")) return QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates);
  if (code == QLatin1String("en")) return QLocale(QLocale::English, QLocale::Israel);
  return QLocale(QLocale::Hebrew, QLocale::Israel);
}

bool apply_qt_interface_language(const QString& language) {
  QLocale::setDefault(interface_locale(language));
  QPointer<QTranslator>& current = installed_translator();
  if (current) {
    QCoreApplication::removeTranslator(current);
    // Deleting the translator empties the guarded pointer by itself, so the early returns below
    // leave no stale one behind.
    delete current.data();
  }
  QCoreApplication* app = QCoreApplication::instance();
  const QString code = table_code(language);
  // English needs no file, as Qt's source texts are English already. Without an application object
  // there is nothing to own the translator.
  if (code == QLatin1String("en") || !app) return false;
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_") + code,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  current = translator;
  return true;
}
