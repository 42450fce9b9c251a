#pragma once
// The Notes section of the case panel: one line of each of the case's notes, the box
// that adds one and each row's menu. What the user asks leaves as its signals, which
// the controller's note handlers take.
#include <QList>
#include <QString>
#include <QWidget>

#include "core/settings/theme_manager.h"
#include "smart_workspace/domain/note.h"
#include "smart_workspace/domain/translator.h"

class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

class NotesSection : public QWidget {
  Q_OBJECT
  friend class WorkspacePanelProbe;

 public:
  static constexpr int NOTE_PREVIEW_LIMIT = 90;

  explicit NotesSection(sw::Translator translator, QWidget* parent = nullptr);

  void fill(const QList<sw::Note>& notes);
  // No rows and no typed note.
  // keep_typed: what the user typed and has not had saved stays in the box.
  void clear(bool keep_typed = false);
  // The add asked for just now was not saved: the typed text stays in the box (the
  // taker of the request calls it while the request is being asked).
  void keep_typed() { keep_typed_ = true; }
  // The list at its first row again (a hidden list keeps its place through a refill).
  void scroll_to_top();
  // One line, at most 90 characters (87 and "..." when longer).
  static QString note_preview(const QString& content);
  // Texts again in the translator's language; the list's colours from the table.
  void retranslate();
  void apply_palette(const ThemeColors& colors);

 signals:
  void add_note_requested(const QString& content);
  void delete_note_requested(const QString& note_id);
  // A line for the panel's status ("Select an item first").
  void status_requested(const QString& message);

 private:
  QString t(const QString& key) const;
  void _on_add_note();
  // The right-click menu of a row (the row becomes current); null for no such row.
  QMenu* _build_row_menu(int row);

  sw::Translator translator_;
  QListWidget* notes_list = nullptr;
  QLabel* notes_empty = nullptr;
  QPlainTextEdit* note_input = nullptr;
  QPushButton* note_add_btn = nullptr;
  // Set while an add is asked for when it was not saved.
  bool keep_typed_ = false;
};
