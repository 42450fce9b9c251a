// The panel's colours and texts: one style sheet for the whole rail from the window's
// colour table, the table handed on to each section, and retranslation.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

#include "core/ui/style_builder.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/presentation/views/panel/log_section.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"
#include "smart_workspace/presentation/views/panel/workspace_overview_widget.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {

QString value_or(const ThemeColors& colors, const char* key, const QString& fallback) {
  // A key the table lacks and a key with empty text both read as empty here, so either one gets
  // the fallback.
  const QString v = colors.value(QLatin1String(key));
  return v.isEmpty() ? fallback : v;
}

// Keys a theme may lack, taken from the table itself rather than from the light theme.
QMap<QString, QString> derived_colors(const ThemeColors& colors) {
  // The theme's own value wins for each key. Without one, the overlays and radii take fixed
  // values, while surface_muted follows the theme's background and primary_hover its primary, so a
  // dark theme does not get light surfaces. The radii are bare numbers because the sheet writes
  // the unit itself: "10" in @radiuspx becomes 10px.
  return {
      {QStringLiteral("overlay"), value_or(colors, "overlay", QStringLiteral("rgba(27, 74, 110, 0.08)"))},
      {QStringLiteral("overlay_strong"),
       value_or(colors, "overlay_strong", QStringLiteral("rgba(27, 74, 110, 0.14)"))},
      {QStringLiteral("radius"), value_or(colors, "radius", QStringLiteral("10"))},
      {QStringLiteral("radius_sm"), value_or(colors, "radius_sm", QStringLiteral("8"))},
      {QStringLiteral("surface_muted"),
       value_or(colors, "surface_muted", style::color(colors, QStringLiteral("background")))},
      {QStringLiteral("primary_hover"),
       value_or(colors, "primary_hover", style::color(colors, QStringLiteral("primary")))},
  };
}

// Words after @ are keys filled in by style::build. Some begin others, as @radius does @radius_sm
// and @surface does @surface_muted, so the substitution must tell them apart. Among rules of equal
// weight the later one wins, so order matters: the deadlineAlert rules follow hasWork, letting an
// alert override the plain look, and a card that is both urgent and selected gets the selected
// border and background. The bracketed property names and values must match the text set on the
// widgets.
const char kPanelSheet[] = R"(
QFrame#wsHeader { background: @surface; border: 1px solid @border; border-radius: @radiuspx; }
QLabel#wsTitle { color: @primary; font-size: 17px; font-weight: 700; letter-spacing: 0.2px; }
QLabel#wsDocument { color: @text_secondary; font-size: 12px; font-weight: 500; }
QLabel#wsHint, QLabel#wsHelpLine { color: @text_secondary; font-size: 11px; }
QLabel#wsEmpty { color: @text_secondary; font-size: 12px; font-style: italic; padding: 10px; }
QLabel#wsStatus { color: @text_secondary; background: @surface_muted; border: 1px solid @border;
  font-size: 11px; padding: 4px 6px; border-radius: @radius_smpx; }
QFrame#wsHelpInline { background: @surface_muted; border: 1px solid @border; border-radius: @radius_smpx; }
QFrame#wsEmptyState, QFrame#wsSectionNav { background: @surface; border: 1px solid @border; border-radius: @radiuspx; }
QWidget#wsMoreNav { background: transparent; border: none; }
QPushButton#wsSectionButton { background: @surface_muted; color: @text_primary; border: 1px solid transparent;
  border-radius: @radius_smpx; padding: 7px 4px; font-size: 11px; font-weight: 700; }
QPushButton#wsSectionButton:hover { border: 1px solid @border; background: @overlay; }
QPushButton#wsSectionButton:checked, QPushButton#wsSectionButton:checked:hover { background: @primary; color: #ffffff;
  border: 1px solid @primary; }
QListWidget#wsList { background: @surface; color: @text_primary; border: 1px solid @border;
  border-radius: @radius_smpx; padding: 2px; outline: none; }
QListWidget#wsList::item { background: transparent; border-bottom: 1px solid @border; padding: 7px 8px;
  border-radius: 0px; margin: 0px; }
QListWidget#wsList::item:selected { background: @overlay_strong; color: @text_primary; }
QListWidget#wsList::item:hover { background: @overlay; }
QListWidget#wsDeadlinesList { background: transparent; border: none; padding: 0px; outline: none; }
QListWidget#wsDeadlinesList::item, QListWidget#wsDeadlinesList::item:selected { background: transparent; }
QFrame#wsDeadlineCard { background: @surface_muted; border: 1px solid @border; border-radius: 10px; }
QFrame#wsDeadlineCard[urgent="true"] { border-left: 3px solid @danger; background: rgba(180, 35, 46, 0.08); }
QFrame#wsDeadlineCard[completed="true"] { background: @overlay; }
QFrame#wsDeadlineCard[selected="true"] { background: @overlay_strong; border: 1px solid @primary; }
QLabel#wsDeadlineStateBadge { background: @overlay; color: @primary; font-size: 10px; font-weight: 700;
  padding: 2px 7px; border-radius: 4px; }
QLabel#wsDeadlineStateBadge[stateKey="overdue"] { background: rgba(180, 35, 46, 0.12); color: @danger; }
QLabel#wsDeadlineStateBadge[stateKey="today"] { background: rgba(196, 146, 20, 0.16); color: #9a7200; }
QLabel#wsDeadlineStateBadge[stateKey="completed"] { background: rgba(31, 122, 63, 0.12); color: @success; }
QLabel#wsDeadlineWhen { color: @text_secondary; font-size: 11px; }
QLabel#wsDeadlineTitle { color: @text_primary; font-size: 13px; font-weight: 600; }
QLineEdit, QPlainTextEdit, QTextEdit { background: @surface; color: @text_primary; border: 1px solid @border;
  border-radius: @radius_smpx; padding: 7px 8px; }
QDateEdit, QTimeEdit, QDateTimeEdit { background: @surface; color: @text_primary; border: 1px solid @border;
  border-radius: @radius_smpx; min-height: 34px; padding: 4px 8px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QDateEdit:focus, QTimeEdit:focus, QDateTimeEdit:focus {
  border: 1px solid @primary; }
QComboBox#wsBlueprintCombo { background: @surface; color: @text_primary; border: 1px solid @border;
  border-radius: @radius_smpx; padding: 7px 10px; min-height: 20px; }
QComboBox#wsBlueprintCombo:hover { border: 1px solid @primary; }
QComboBox#wsBlueprintCombo::drop-down { subcontrol-origin: padding; subcontrol-position: center left; width: 24px;
  border: none; }
QPushButton { background: @surface; color: @text_primary; border: 1px solid @border; border-radius: @radius_smpx;
  padding: 7px 11px; }
QPushButton:hover { border: 1px solid @primary; }
QPushButton#wsPrimaryAction { background: @primary; color: #ffffff; border: none; border-radius: @radius_smpx;
  padding: 8px 12px; font-weight: 700; }
QPushButton#wsPrimaryAction:hover { background: @primary_hover; }
QPushButton#wsHelpButton { background: transparent; color: @primary; border: none; border-radius: 9px;
  font-size: 11px; font-weight: 700; padding: 0px; margin: 0px; min-width: 18px; max-width: 18px;
  min-height: 18px; max-height: 18px; }
QPushButton#wsHelpButton:hover { background: @overlay; }
QPushButton#wsHelpButton:checked { background: @primary; color: #ffffff; }
QToolButton#wsDocumentsToolButton { background: @surface; color: @text_primary; border: 1px solid @border;
  border-radius: @radius_smpx; padding: 0px; font-size: 15px; font-weight: 600; min-width: 34px; max-width: 34px;
  min-height: 34px; max-height: 34px; }
QToolButton#wsDocumentsToolButton:hover { background: @overlay; border: 1px solid @primary; color: @primary; }
QToolButton#wsDocumentsToolButton:pressed { background: @overlay_strong; }
QToolButton#wsDocumentsToolButton:disabled { color: @text_secondary; }
QToolButton#wsTodaysWorkButton { background: @surface_muted; border: 1px solid @border; border-radius: @radiuspx;
  padding: 0px; }
QToolButton#wsTodaysWorkButton:hover { background: @overlay; border: 1px solid @primary; }
QToolButton#wsTodaysWorkButton[hasWork="yes"] { background: rgba(180, 35, 46, 0.10);
  border: 1px solid rgba(180, 35, 46, 0.40); }
QToolButton#wsTodaysWorkButton[deadlineAlert="red"] { background: @danger; border: 2px solid #7f1d1d; }
QToolButton#wsTodaysWorkButton[deadlineAlert="black"] { background: rgba(180, 35, 46, 0.16);
  border: 2px solid @danger; }
QToolButton#wsCloseButton { background: transparent; color: @text_secondary; border: 1px solid transparent;
  border-radius: @radius_smpx; font-size: 13px; font-weight: 700; padding: 0px; }
QToolButton#wsCloseButton:hover { background: rgba(180, 35, 46, 0.10); color: @danger;
  border: 1px solid rgba(180, 35, 46, 0.25); }
QPushButton#wsAllDeadlinesButton { background: @overlay; color: @primary; border: 1px solid @border;
  border-radius: @radiuspx; padding: 9px 12px; font-weight: 700; }
QPushButton#wsAllDeadlinesButton:hover { background: @overlay_strong; border: 1px solid @primary; }
)";

}  // namespace

// ---------------------------------------------------------------- theme

void WorkspacePanel::apply_theme() { apply_theme(style::colors_of(theme_manager_)); }

QString WorkspacePanel::_panel_style_sheet(const ThemeColors& colors) const {
  // The derived keys go in beside the theme's table rather than into it, so the colours handed on
  // to the sections stay as the theme gave them.
  return style::build(QString::fromUtf8(kPanelSheet), colors, derived_colors(colors));
}

void WorkspacePanel::apply_theme(const ThemeColors& colors) {
  colors_ = colors;
  // A style sheet set on the panel also applies to its child widgets, so the sections need no copy
  // of these rules. They still get the colour table below for their own use.
  setStyleSheet(_panel_style_sheet(colors));
  // Documents, tags and the overview may be absent when a theme is applied. The other sections are
  // used without a test, so they must be built before the first call.
  if (documents_) documents_->apply_theme(colors);
  log_->apply_palette(colors);
  if (tags_) tags_->apply_theme(colors);
  tasks_->apply_palette(colors);
  notes_->apply_palette(colors);
  deadlines_->apply_palette(colors);
  blueprints_->apply_palette(colors);
  if (overview) overview->apply_theme(colors);
}

// ---------------------------------------------------------------- language

void WorkspacePanel::retranslate_ui() {
  // Unlike apply_theme, this uses each section without a test, so it may run only after all of
  // them have been built.
  documents_->retranslate_ui();
  // The header joins a translated unit label to the case name, so it has to be composed again from
  // the snapshot. Without an open case there is nothing to compose it from.
  if (last_snapshot_ && workspace_id_) _populate_workspace_header(*last_snapshot_);
  _update_section_titles();

  help_btn->setToolTip(t(QStringLiteral("WS help tooltip")));
  close_btn->setToolTip(t(QStringLiteral("Show/Hide Smart Workspace")));
  more_btn->setText(t(QStringLiteral("WS section more")));
  for (int i = 0; i < help_lines.size(); ++i)
    help_lines[i]->setText(t(QStringLiteral("WS help line %1").arg(i + 1)));

  tasks_->retranslate();
  notes_->retranslate();

  deadlines_->retranslate();

  log_->retranslate();
  create_btn->setText(t(QStringLiteral("WS create workspace")));
  tagline_label->setText(t(QStringLiteral("WS tagline")));
  standalone_hint_label->setText(t(QStringLiteral("WS standalone optional hint")));
  // The name goes in after translation, so each language can place {name} where its sentence needs
  // it. With no pending document the label is left as it was.
  if (!pending_document_name_.isEmpty())
    pending_document_label->setText(t(QStringLiteral("WS create dialog document"))
                                        .replace(QStringLiteral("{name}"), pending_document_name_));

  if (last_snapshot_ && workspace_id_) _populate_workspace_header(*last_snapshot_);

  blueprints_->retranslate();
  // The applied blueprint is shown again from the snapshot's description, after the section's own
  // texts have changed. A snapshot is enough here; no case id is asked for.
  if (last_snapshot_) blueprints_->show_applied(last_snapshot_->workspace.metadata.description);

  tags_->retranslate_ui();
  // The overview's model is built with the translator, so its texts are fixed at that moment. A
  // language change needs a new model, and only in case mode.
  if (last_snapshot_ && is_case_mode())
    overview->bind(translator_, sw::build_overview_model(translator_, *last_snapshot_));

  // Applies the stored calendar language again; this method does not choose a new one. A caller
  // switching the calendar's language has to pass the new code to apply_calendar_locale itself.
  apply_calendar_locale(language_code_);
  _update_section_titles();

  // Only without an open case are the document line and the status reset. With a case open both
  // are left alone, so a status message on show survives the language change in its old wording.
  if (!workspace_id_) {
    // A standalone document keeps its invitation line.
    document_label->setText(
        t(pending_bound_ ? QStringLiteral("WS organize work hint") : QStringLiteral("No document")));
    set_status(t(QStringLiteral("Ready")));
  }
}
