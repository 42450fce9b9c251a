#pragma once
// The window's quick texts (saved and recent lists) and the maker of every text
// item the window places on a page.
//
// The shipped saved list is a default (a resource file when one is shipped,
// else the four default keys translated); the user's lists live in the data
// folder, since the program's resources are read-only once installed.
#include <QGraphicsScene>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>

class AppSettings;
class QMenu;
class QWidget;
class VeskTextItem;

struct QuickTextEntry {
  QString label;  // at most 42 characters, else the first 39 and "..."
  QString text;   // the whole text (the tooltip)
};

class TextController : public QObject {
  Q_OBJECT
 public:
  static constexpr int MAX_RECENT = 20;
  static constexpr int MENU_SAVED = 8;
  static constexpr int MENU_RECENT = 5;
  static const QStringList DEFAULT_PREDEFINED_KEYS;
  static constexpr const char* SAVED_FILE = "predefined_texts.json";
  static constexpr const char* RECENT_FILE = "recent_texts.json";

  explicit TextController(AppSettings* settings = nullptr, QObject* parent = nullptr);

  QString t(const QString& key) const;
  // Where the user's lists are kept (the data folder unless set).
  QString data_dir;

  QStringList load_predefined_texts() const;
  QStringList load_recent_texts() const;
  void save_predefined_texts(const QStringList& texts);
  void save_recent_text(const QString& text);
  void sync_library(const QStringList& saved, const QStringList& recent);

  VeskTextItem* add_text_to_page(QGraphicsScene* scene, const QRectF& page_rect, const QString& text,
                                 double font_size, Qt::Alignment alignment);
  VeskTextItem* add_custom_text(QGraphicsScene* scene, const QRectF& page_rect);
  VeskTextItem* add_predefined_text(QGraphicsScene* scene, const QRectF& page_rect, const QString& text,
                                    QWidget* parent = nullptr);
  bool delete_text_item(VeskTextItem* item, QGraphicsScene* scene);

  // The entries of the quick-text menu: the first 8 saved and then the first 5
  // recent texts, trimmed, without empty ones and repeats.
  static QList<QuickTextEntry> quick_menu_entries(const QStringList& saved, const QStringList& recent);
  // Refills the menu; choosing an entry calls on_text, the last entry on_library.
  void rebuild_quick_menu(QMenu* menu, const std::function<void(const QString&)>& on_text,
                          const std::function<void()>& on_library) const;

  // The four default keys and their translations in the current language.
  QStringList protected_predefined_texts() const;

  AppSettings* settings = nullptr;
  QStringList predefined_texts;
  QStringList recent_texts;

 private:
  QString file_path(const char* name) const;
  void write_list(const char* name, const QStringList& texts);
};
