#pragma once
// The form in which the lawyer checks and completes a Word reply before it is
// written: template, output name, language, date, the case caption by reply kind,
// parties with their titles, contact details, a court decision read from the case,
// the title, the body and the signature. Its result is the case service's request.
#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/application/legal_reply_request.h"
#include "smart_workspace/domain/translator.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace sw {
class WorkspaceService;
}

// The request of the form: the case service's reply request (the engine's input).
using LegalReplyDraftRequest = sw::LegalReplyRequest;

// Rows of party names, each with a title choice and a remove button.
class _PartyListEditor : public QWidget {
  Q_OBJECT
 public:
  _PartyListEditor(const QString& placeholder, const QStringList& names, const QStringList& titles,
                   QWidget* parent = nullptr);
  QLineEdit* add_row(const QString& name = QString(), const QString& title = QStringLiteral("auto"));
  QStringList values() const;
  QStringList titles() const;

  QList<QLineEdit*> name_edits;
  QList<QComboBox*> title_boxes;
  QPushButton* add_button = nullptr;

 private:
  void remove_row(QWidget* row);
  void classify_row(QLineEdit* edit, QComboBox* title);

  QString placeholder_;
  QVBoxLayout* rows_ = nullptr;
  QList<QWidget*> row_widgets_;
};

class LegalReplyGeneratorDialog : public QDialog, public Themeable {
  Q_OBJECT
 public:
  using Choices = QList<QPair<QString, QString>>;  // (label, path)

  LegalReplyGeneratorDialog(sw::Translator translator, const Choices& template_choices,
                            const QVariantMap& defaults = {},
                            const QString& reply_type = QStringLiteral("court"),
                            const Choices& decision_choices = {}, ThemeManager* theme_manager = nullptr,
                            QWidget* parent = nullptr);

  LegalReplyDraftRequest to_request() const;
  QString template_path() const;
  QString output_filename() const;
  QString language() const;
  QString request_title() const;
  QString reply_body() const;
  QString signature_text() const;
  QString reply_type() const { return reply_type_; }

  void apply_theme();
  void apply_theme(const ThemeColors& colors) override;

  // The form's widgets, by the request's field names.
  QMap<QString, QLineEdit*> fields;
  QComboBox* template_box = nullptr;
  QComboBox* language_box = nullptr;
  QComboBox* decision_box = nullptr;
  QPushButton* read_decision_button = nullptr;
  QPushButton* suggest_button = nullptr;
  QPlainTextEdit* summary_box = nullptr;
  QPlainTextEdit* body_edit = nullptr;
  QPlainTextEdit* signature_edit = nullptr;
  _PartyListEditor* parties_one = nullptr;
  _PartyListEditor* parties_two = nullptr;
  _PartyListEditor* parties_three = nullptr;
  QPushButton* ok_button = nullptr;
  QPushButton* cancel_button = nullptr;

  void read_decision();
  void suggest_body();
  void accept() override;

 private:
  void build_form(const QVariantMap& defaults, const Choices& templates, const Choices& decisions);
  void apply_preloaded_decision(const QVariantMap& defaults);
  QString field(const QString& name) const;

  sw::Translator translator_;
  QString reply_type_;
  ThemeManager* theme_manager_ = nullptr;
};

// The reply flow's entry: offers the case's templates and decisions (the given
// decision preselected), runs the form through the prompter and writes the draft
// into the case folder. The written path, or empty when cancelled or refused.
QString run_legal_reply_generator(sw::WorkspaceService& service, const QString& workspace_id,
                                  const QString& decision_path, QWidget* parent,
                                  ThemeManager* theme_manager = nullptr);
