/*
 * Turns a case's activities into rows of plain text and hands the list and its "No activity yet"
 * label to section_rows, which settles what is shown after a fill() or a clear(). Each row is the
 * creation time, converted to local time by the platform clock, followed by the summary with its
 * fixed English lead translated. Every text passes through the translator kept here. retranslate()
 * renews only the label, so rows already listed keep their old language until fill() runs again.
 */
#include "smart_workspace/presentation/views/panel/log_section.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/clock.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"

LogSection::LogSection(sw::Translator translator, QWidget* parent)
    : QWidget(parent), translator_(std::move(translator)) {
  QVBoxLayout* layout = section_rows::page_layout(this, 8, 8);
  list_ = section_rows::make_list(QStringLiteral("wsList"), this);
  empty_ = section_rows::make_empty_label(this);
  layout->addWidget(list_, 1);
  layout->addWidget(empty_);
  retranslate();
}

QString LogSection::t(const QString& key) const { return sw::translated_text(translator_, key); }

void LogSection::retranslate() { empty_->setText(t(QStringLiteral("No activity yet"))); }

void LogSection::apply_palette(const ThemeColors& colors) { section_rows::apply_list_palette(list_, colors); }

void LogSection::fill(const QList<sw::Activity>& activities) {
  // Repaints are held back while the rows are replaced, so the list is not drawn half filled.
  list_->setUpdatesEnabled(false);
  list_->clear();
  for (const sw::Activity& activity : activities) list_->addItem(activity_row_text(activity));
  list_->setUpdatesEnabled(true);
  section_rows::show_rows_or_empty(list_, empty_);
}

void LogSection::clear() {
  list_->clear();
  section_rows::show_rows_or_empty(list_, empty_);
}

void LogSection::scroll_to_top() { list_->scrollToTop(); }

QString LogSection::activity_summary(const sw::Activity& activity) const {
  using A = sw::ActivityType;
  // Works on a copy, as replace() edits in place and the activity is const. Only the lead changes:
  // "Task created: Call" becomes the translated lead followed by " Call". A summary without the
  // prefix comes back as stored.
  auto replaced = [&](const char* prefix, const char* key) {
    QString text = activity.summary;
    return text.replace(QString::fromUtf8(prefix), t(QString::fromUtf8(key)));
  };
  // There is no default: a kind without a case here leaves the switch and gets its stored summary.
  switch (activity.activity_type) {
    case A::WORKSPACE_OPENED:
      return t(QStringLiteral("WS activity opened"));
    case A::WORKSPACE_CREATED:
      return t(QStringLiteral("WS activity created"));
    case A::NOTE_CREATED:
      return t(QStringLiteral("WS activity note created"));
    case A::TASK_CREATED:
      return replaced("Task created:", "WS activity task created");
    case A::TASK_COMPLETED:
      return replaced("Task completed:", "WS activity task completed");
    case A::DEADLINE_CREATED:
      return replaced("Deadline created:", "WS activity deadline created");
    case A::DEADLINE_COMPLETED:
      return replaced("Deadline completed:", "WS activity deadline completed");
    case A::TAG_CREATED:
      return replaced("Tag created:", "WS activity tag created");
    case A::DOCUMENT_LINKED:
      return replaced("Document linked:", "WS activity document linked");
    case A::BLUEPRINT_APPLIED:
      return replaced("Blueprint applied:", "WS activity blueprint applied");
    case A::WORKFLOW_APPLIED:
      // Workflows and templates share the blueprint's translated lead; only the stored prefix
      // searched for differs.
      return replaced("Workflow applied:", "WS activity blueprint applied");
    case A::TEMPLATE_APPLIED:
      return replaced("Template applied:", "WS activity blueprint applied");
  }
  return activity.summary;
}

QString LogSection::activity_row_text(const sw::Activity& activity) const {
  const QString when =
      platform::current_clock().to_local(activity.created_at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return when + QStringLiteral(" — ") + activity_summary(activity);
}
