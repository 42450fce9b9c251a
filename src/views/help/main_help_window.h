#pragma once
// The user guide: a modal dialog showing the guide of the interface language as one
// scrolling HTML page built from that language's help file.
#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <memory>

class QTextBrowser;

class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  // The language is the parent's "current_language" property when it has one, else "en".
  explicit HelpWindow(QWidget* parent = nullptr);
  HelpWindow(QWidget* parent, const QString& language);

  // The dialog, or nullptr when the guide cannot be loaded (missing English file,
  // invalid JSON, a member that should be an object and is not).
  static std::unique_ptr<HelpWindow> create(QWidget* parent, const QString& language);

  // The page: the fixed top heading, the first steps and the five sections, in order.
  static QString build_html(const QJsonObject& help_data);

  QJsonObject help_data;
  QTextBrowser* help_view = nullptr;

 private:
  void _build(const QString& language);
  QString _build_html() const { return build_html(help_data); }
  static QString _render_section(const QJsonValue& section);
  void _open_link(const QUrl& url);
};

// Help > User Guide: builds a fresh dialog for the language (the file is read again
// every time) and runs it modally through the prompter. Returns false, showing
// nothing, when the guide cannot be loaded.
bool open_user_guide(QWidget* parent, const QString& language);
