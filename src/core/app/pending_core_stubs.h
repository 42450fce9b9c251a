/*
 * Gives the window a small working set of settings, colours and texts. Settings go straight
 * between four fields and the JSON file, colours come from one fixed light table, and translation
 * hands back the key it was given. The free functions at the end supply the version text and pick
 * the document named on the command line.
 */
#pragma once
// Stand-ins for the settings record, the theme manager and the translation manager
// until their real modules are merged; the window uses only what is declared here.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <QString>

#include "platform/paths.h"

struct AppSettings {
  QString language = QStringLiteral("he");
  QString theme = QStringLiteral("system");
  bool smart_workspace_enabled = true;
  bool sidebar_hidden = false;

  static QString default_path() { return platform::settings_dir() + QStringLiteral("/settings.json"); }
  // A missing file gives the defaults, and so does content that does not parse, since it yields an
  // empty object. A value of the wrong type also falls back to its default.
  static AppSettings load(const QString& path = {}) {
    AppSettings s;
    QFile f(path.isEmpty() ? default_path() : path);
    if (!f.open(QIODevice::ReadOnly)) return s;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    if (o.contains("language")) s.language = o.value("language").toString(s.language);
    if (o.contains("theme")) s.theme = o.value("theme").toString(s.theme);
    if (o.contains("smart_workspace_enabled")) s.smart_workspace_enabled = o.value("smart_workspace_enabled").toBool(true);
    if (o.contains("sidebar_hidden")) s.sidebar_hidden = o.value("sidebar_hidden").toBool(false);
    return s;
  }
  void save(const QString& path = {}) const {
    QFile f(path.isEmpty() ? default_path() : path);
    QJsonObject o;
    // Starts from the stored object so that keys this record does not know survive the save.
    if (f.open(QIODevice::ReadOnly)) o = QJsonDocument::fromJson(f.readAll()).object();
    // Closed before the commit below replaces the same file, which Windows can refuse while it is
    // open.
    f.close();
    o["language"] = language;
    o["theme"] = theme;
    o["smart_workspace_enabled"] = smart_workspace_enabled;
    o["sidebar_hidden"] = sidebar_hidden;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // old settings intact; the caller gets an exception.
    QSaveFile out(path.isEmpty() ? default_path() : path);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("settings");
    out.write(QJsonDocument(o).toJson());
    if (!out.commit()) throw std::runtime_error("settings");
  }
};

class ThemeManager {
 public:
  using ColorTable = QMap<QString, QString>;
  ThemeManager() : colors_(light()) {}
  bool is_dark() const { return dark_; }
  const ColorTable& colors() const { return colors_; }
  // Splits the six hex digits into pairs: "#1b4a6e" with 0.5 gives "rgba(27, 74, 110, 0.5)". Any
  // other length, such as "#fff", gets the primary colour of the table below.
  static QString hex_to_rgba(const QString& hex, double alpha) {
    QString h = hex;
    while (h.startsWith('#')) h.remove(0, 1);
    if (h.size() != 6) return QStringLiteral("rgba(27, 74, 110, %1)").arg(alpha);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(h.mid(0, 2).toInt(nullptr, 16))
        .arg(h.mid(2, 2).toInt(nullptr, 16))
        .arg(h.mid(4, 2).toInt(nullptr, 16))
        .arg(alpha);
  }
  QString get_stylesheet(const QString&) const { return {}; }

 private:
  // The radius entries are plain numbers kept as text, so not every value is a colour.
  static ColorTable light() {
    return {{"primary", "#1b4a6e"},         {"background", "#eef1f5"},
            {"surface", "#ffffff"},         {"surface_muted", "#f5f7fa"},
            {"border", "#d5dce5"},          {"text_primary", "#1a2332"},
            {"text_secondary", "#5a6a7a"},  {"overlay", "rgba(27, 74, 110, 0.08)"},
            {"overlay_strong", "rgba(27, 74, 110, 0.14)"}, {"radius", "10"},
            {"radius_sm", "8"}};
  }
  bool dark_ = false;
  ColorTable colors_;
};

class TranslationManager {
 public:
  QString translate(const QString& key) const { return key; }
  void set_language(const QString& code) { language_ = code; }
  QString language() const { return language_; }

 private:
  QString language_ = QStringLiteral("he");
};

// One instance shared by the whole program, made on the first call.
inline TranslationManager& translation_manager() {
  static TranslationManager manager;
  return manager;
}

#include <QFileInfo>
#include <QStringList>

// The build must define the macro as a string literal, or this does not compile.
inline constexpr char APP_VERSION[] = TOLVAN_APP_VERSION_STRING;

inline bool has_supported_document_suffix(const QString& path) {
  const QString lower = path.toLower();
  return lower.endsWith(".pdf") || lower.endsWith(".docx") || lower.endsWith(".doc");
}

// The first argument is the program itself, so the second is the candidate; later ones are
// ignored. A folder named "x.pdf" is refused because it is not a file.
inline QString startup_document_argument(const QStringList& arguments) {
  if (arguments.size() < 2) return {};
  const QString candidate = arguments.at(1);
  if (!has_supported_document_suffix(candidate) || !QFileInfo(candidate).isFile()) return {};
  return candidate;
}

inline QString load_env_file(const QString& = {}) { return {}; }
