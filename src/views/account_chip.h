#pragma once
// The account chip: a small button at the leading end of the status bar that
// shows who is signed in (e-mail, else name) with a one-letter avatar, and
// opens the account menu. Hidden until an identity is shown.
#include <QMap>
#include <QString>
#include <QToolButton>
#include <functional>

#include "core/ui/look_protocol.h"

class AccountChip : public QToolButton, public Retranslatable {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;
  static constexpr int LABEL_WIDTH = 168;

  explicit AccountChip(Translate translate, QWidget* parent = nullptr);

  void set_translator(Translate translate);
  // Both trimmed; a missing value is empty.
  void set_identity(const QString& email, const QString& name);
  // Keys it is not given keep their values.
  void apply_theme(const QMap<QString, QString>& colors);
  void retranslate_ui() override;

  const QString& email() const { return email_; }
  const QString& name() const { return name_; }
  // The full label before eliding ("👤 Account" when there is no identity).
  QString label_text() const;
  QString tooltip_text() const;
  // The first character of the e-mail, else of the name, upper-cased, else "?".
  QString avatar_letter() const;

 private:
  void refresh();
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translate translate_;
  QString email_;
  QString name_;
  QMap<QString, QString> colors_;
};
