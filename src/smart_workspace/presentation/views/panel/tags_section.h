#pragma once
// The Tags section of the case panel: the tags of the shown document by page, the page
// in view, a field to add a tag there, and going to a tag's page. It writes nothing
// itself: every action is one of its signals, which the controller's tags part takes.
#include <QList>
#include <QString>
#include <QWidget>

#include "core/settings/theme_manager.h"
#include "smart_workspace/domain/tag.h"
#include "smart_workspace/domain/translator.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

class TagsSection : public QWidget {
  Q_OBJECT
  // Tests read the widgets through it to check what the section shows.
  friend class WorkspacePanelProbe;

 public:
  TagsSection(sw::Translator translator, QWidget* parent = nullptr);

  // The rows again; the chosen row stays chosen when its tag is still listed.
  void show_tags(const QList<sw::Tag>& tags);
  // keep_typed: what the user typed and has not had saved stays in the box.
  void clear(bool keep_typed = false);
  // The add asked for just now was not saved: the typed text stays in the box (the
  // taker of the request calls it while the request is being asked).
  void keep_typed() { keep_typed_ = true; }
  // The list at its first row again (a hidden list keeps its place through a refill).
  void scroll_to_top();
  // The page the window shows (1-based), named above the list.
  void set_current_page_number(int page_number);
  int current_page_number() const { return current_page_number_; }
  QString tag_row_text(const sw::Tag& tag) const;
  // The translated text of `key` on the panel's status line.
  void tell(const QString& key) { emit status_requested(t(key)); }
  // The panel's notice that a change was saved.
  void tell_saved() { emit saved(); }

  void apply_theme(const ThemeColors& colors);
  void retranslate_ui();

 signals:
  void add_tag_requested(const QString& name);
  void delete_tag_requested(const QString& tag_id);
  void navigate_tag_requested(const QString& tag_id);
  // A line for the panel's status ("Select an item first").
  void status_requested(const QString& text);
  // The rows were filled again with `tags` (the panel counts them).
  void tags_shown(const QList<sw::Tag>& tags);
  void saved();

 private:
  QString t(const QString& key) const;
  void _on_add_tag();
  // The right-click menu of a row (the row becomes current); null for no such row.
  QMenu* _build_row_menu(int row);
  void _act_on_selected(void (TagsSection::*signal)(const QString&));
  void _update_page_label();
  void _update_empty_state();

  QLabel* page_label_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QLineEdit* input_ = nullptr;
  QPushButton* add_btn_ = nullptr;
  QPushButton* goto_btn_ = nullptr;

  sw::Translator translator_;
  int current_page_number_ = 1;
  // Set while an add is asked for when it was not saved.
  bool keep_typed_ = false;
};
