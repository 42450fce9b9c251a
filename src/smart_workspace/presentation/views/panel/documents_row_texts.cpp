/*
 * Turns files and folders on disk into the labels of a tree's rows, and makes the folder rows
 * themselves. For a folder row the path goes through entries_of to visible_entries, folder_counts
 * reduces the list to two numbers, and folder_row writes them behind the name. Each folder row
 * keeps its path and bare name in data roles, so relabelling starts from those and never parses
 * the shown text. A folder that cannot be listed gets a note in its text and a mark in a role of
 * its own, which the tree search reads. The optional direction widget and the count of folder
 * reads are the state shared by these steps.
 */
#include "smart_workspace/presentation/views/panel/documents_row_texts.h"

#include <QDir>
#include <QTreeWidgetItem>
#include <QWidget>
#include <utility>

#include "core/ui/display_text.h"
#include "smart_workspace/application/workflow_templates.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "translations/translation_manager.h"

namespace {

using Tree = DocumentsTreeWidget;

const QString kFolder = QStringLiteral("folder");
const QString kPlaceholder = QStringLiteral("placeholder");

std::pair<int, int> folder_counts(const QFileInfoList& entries) {
  int folders = 0;
  int files = 0;
  for (const QFileInfo& info : entries) (info.isDir() ? folders : files)++;
  return {folders, files};
}

// Trailing separators go first because QFileInfo gives an empty file name for a path that ends in
// one: "/cases/a//" becomes "a". A lone "/" is never cut and has no file name, so the path itself
// is returned.
QString folder_name_of(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))))
    trimmed.chop(1);
  const QString name = QFileInfo(trimmed).fileName();
  return name.isEmpty() ? path : name;
}

}  // namespace

DocumentsRowTexts::DocumentsRowTexts(sw::Translator translator) : translator_(std::move(translator)) {}

QString DocumentsRowTexts::t(const QString& key) const { return sw::translated_text(translator_, key); }

QFileInfoList DocumentsRowTexts::visible_entries(const QString& folder, bool* ok) {
  QDir dir(folder);
  *ok = dir.exists() && dir.isReadable();
  // An empty list alone does not tell an empty folder from an unreadable one; callers must look at
  // ok.
  if (!*ok) return {};
  QFileInfoList shown;
  // Hidden and system entries are asked for, and only names starting with a dot are dropped below.
  // A file hidden by a Windows attribute therefore still shows. The order is left unsorted.
  const QFileInfoList all =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
  for (const QFileInfo& info : all) {
    if (info.fileName().startsWith(QLatin1Char('.'))) continue;
    // Folders are kept whatever they hold, so a folder with no accepted files still counts.
    if (info.isDir() || sw::INDEX_EXTENSIONS().contains(sw::file_suffix(info.fileName()))) shown << info;
  }
  return shown;
}

QString DocumentsRowTexts::shown_name(const QString& name) const {
  // The window is right to left in every language: an English row in it needs the
  // isolate as much as a Hebrew one.
  const bool rtl = ui_text::reading_direction(t(QStringLiteral("WS document active"))) == Qt::RightToLeft ||
                   (direction_of_ && direction_of_->layoutDirection() == Qt::RightToLeft);
  return rtl ? ui_text::isolate_name(name) : name;
}

QString DocumentsRowTexts::file_row(const QString& kind, const QString& file_name, bool active) const {
  const QString label = shown_name(file_name);
  // The active marker is tested first and replaces the kind's icon, so an active PDF shows no page
  // icon. A kind other than image or pdf gets the paperclip.
  if (active)
    return QStringLiteral("▸ ") + t(QStringLiteral("WS document active")) + QLatin1Char(' ') + label;
  if (kind == QLatin1String("image")) return QString::fromUtf8("\U0001F5BC\uFE0F ") + label;
  if (kind == QLatin1String("pdf")) return QString::fromUtf8("\U0001F4C4 ") + label;
  return QString::fromUtf8("\U0001F4CE ") + label;
}

// The label is used as given; unlike file_row, this does not pass it through shown_name. With both
// counts 0 the text ends after the label.
QString DocumentsRowTexts::folder_row(const QString& label, bool open, int folders, int files) const {
  QString text =
      (open ? QStringLiteral("▾") : QStringLiteral("▸")) + QString::fromUtf8(" \U0001F4C1 ") + label;
  if (folders + files > 0) {
    auto tr = [this](const QString& key) { return t(key); };
    // Each count phrase gets its number before it enters the outer phrase. Both use {count}, so
    // one replacement at the end would write the same number for folders and files.
    QString counts = t(QStringLiteral("WS folder contents count"))
                         .replace(QStringLiteral("{folders}"),
                                  count_text(tr, QStringLiteral("WS folder count"), folders)
                                      .replace(QStringLiteral("{count}"), QString::number(folders)))
                         .replace(QStringLiteral("{files}"),
                                  count_text(tr, QStringLiteral("WS file count"), files)
                                      .replace(QStringLiteral("{count}"), QString::number(files)));
    // Kept in its own order inside a right-to-left row: "2 folders · 5 files", never "folders · 5 files 2".
    if (direction_of_ && direction_of_->layoutDirection() == Qt::RightToLeft)
      counts = QChar(0x2068) + counts + QChar(0x2069);
    text += QString::fromUtf8("  \u00B7  ") + counts;
  }
  return text;
}

QFileInfoList DocumentsRowTexts::entries_of(const QString& folder, bool* ok) const {
  ++folders_read_;
  return visible_entries(folder, ok);
}

void DocumentsRowTexts::relabel_folder(QTreeWidgetItem* item, bool open) const {
  bool ok = false;
  const QFileInfoList entries = entries_of(item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString(), &ok);
  relabel_folder(item, open, entries, ok);
}

void DocumentsRowTexts::relabel_folder(QTreeWidgetItem* item, bool open, const QFileInfoList& entries,
                                       bool ok) const {
  const auto [folders, files] = folder_counts(entries);
  QString text = folder_row(item->data(0, Tree::DOC_BARE_LABEL_ROLE).toString(), open, folders, files);
  if (!ok) text += QString::fromUtf8("  \u00B7  ") + t(QStringLiteral("WS folder unreadable"));
  // An invalid QVariant clears the mark once the folder can be read again, which lets the next
  // search list it.
  const QVariant mark = ok ? QVariant() : QVariant(QString::fromLatin1(UNREADABLE));
  if (item->data(0, Qt::UserRole + 10) != mark) item->setData(0, Qt::UserRole + 10, mark);
  // While a drop hint shows, the row's own text waits in the hint role.
  const int role = item->data(0, Tree::DOC_DROP_HINT_ROLE).toString().isEmpty() ? int(Qt::DisplayRole)
                                                                                : Tree::DOC_DROP_HINT_ROLE;
  if (item->data(0, role).toString() != text) item->setData(0, role, text);
}

// The row is returned without a parent: the caller owns it until it is put in a tree. Making it
// reads the folder once for the counts, but adds no rows for the entries.
QTreeWidgetItem* DocumentsRowTexts::make_folder_row(const QString& path, const QString& label) const {
  const QString name = label.isEmpty() ? folder_name_of(path) : label;
  auto* item = new QTreeWidgetItem;
  item->setData(0, Tree::DOC_ITEM_TYPE_ROLE, kFolder);
  item->setData(0, Tree::DOC_FOLDER_PATH_ROLE, path);
  item->setData(0, Tree::DOC_BARE_LABEL_ROLE, name);
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  bool ok = false;
  const auto [folders, files] = folder_counts(entries_of(path, &ok));
  QString text = folder_row(name, false, folders, files);
  if (!ok) {
    text += QString::fromUtf8("  \u00B7  ") + t(QStringLiteral("WS folder unreadable"));
    item->setData(0, Qt::UserRole + 10, QString::fromLatin1(UNREADABLE));
  }
  item->setText(0, text);
  // One placeholder stands for entries not listed yet. An unreadable folder has counts of 0 and
  // gets none, like an empty one.
  if (folders + files > 0) {
    auto* placeholder = new QTreeWidgetItem(item);
    placeholder->setData(0, Tree::DOC_ITEM_TYPE_ROLE, kPlaceholder);
  }
  return item;
}
