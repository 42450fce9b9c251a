#pragma once
// The strip under the case name: the case status and the next open deadline with the
// time left, coloured by urgency. A click on the strip asks for the Dates section.
#include <QFrame>
#include <QString>
#include <optional>

#include "core/settings/theme_manager.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/domain/translator.h"

class QLabel;
class QPushButton;

class WorkspaceOverviewWidget : public QFrame {
  Q_OBJECT

 public:
  explicit WorkspaceOverviewWidget(QWidget* parent = nullptr);

  void bind(const sw::Translator& translator, const sw::OverviewModel& model);
  void clear();
  void apply_theme(const ThemeColors& colors);

  const std::optional<QString>& urgency() const { return urgency_; }
  // The strip's accent and background for an urgency (none: the theme's primary).
  static std::pair<QString, QString> urgency_colors(const std::optional<QString>& urgency,
                                                    const ThemeColors& colors);

  QPushButton* strip = nullptr;
  QLabel* status_label = nullptr;

 signals:
  void clicked();

 private:
  QString t(const QString& key) const;
  void _apply_urgency_style();
  // The strip's text at its width: a long title is shortened, the time left kept.
  void _fit_strip_text();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QString strip_title_;
  QString strip_tail_;

  sw::Translator translator_;
  std::optional<QString> urgency_;
  std::optional<ThemeColors> colors_;
};
