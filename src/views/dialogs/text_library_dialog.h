#pragma once
// The text library: browse, insert, add and delete the saved and recent quick
// texts. Works on its own copies of the lists; the window takes them back on
// texts_changed and writes both files.
#include <QDialog>
#include <QStringList>
#include <functional>

#include "core/ui/look_protocol.h"

class QLineEdit;
class QVBoxLayout;

class TextLibraryDialog : public QDialog, public Themeable {
  Q_OBJECT
 public:
  static constexpr int MAX_RECENT_SHOWN = 20;
  TextLibraryDialog(std::function<QString(const QString&)> translator, const QStringList& saved_texts,
                    const QStringList& recent_texts, const QStringList& protected_texts,
                    const ThemeColors* theme_colors = nullptr, QWidget* parent = nullptr);

  QStringList saved_texts() const { return saved_; }
  QStringList recent_texts() const { return recent_; }
  void apply_theme(const ThemeColors& colors) override;

  // Row actions, also reachable by tests.
  void use_text(const QString& text);
  void delete_text(const QString& text);
  void add_text(const QString& text);
  QLineEdit* input() const { return input_; }

 signals:
  void insert_requested(const QString& text);
  void texts_changed();

 private:
  QString t(const QString& key) const { return translator_ ? translator_(key) : key; }
  void refill();
  void fill_tab(QVBoxLayout* list, const QStringList& texts, const QString& empty_key, int limit);

  std::function<QString(const QString&)> translator_;
  QStringList saved_;
  QStringList recent_;
  QStringList protected_;
  QVBoxLayout* saved_list_ = nullptr;
  QVBoxLayout* recent_list_ = nullptr;
  QLineEdit* input_ = nullptr;
};
