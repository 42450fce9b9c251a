/*
 * Builds the modal dialog in which files are gathered into numbered appendices, along with the
 * rows, cards, drop zones and smaller dialogs it is made of. The dialog holds a list of cards, and
 * a card holds a list of file paths with a matching row widget for each. Files from an earlier
 * record, a drop zone or the case picker all go through AppendixItemWidget::add_file, which
 * normalises the path and refuses duplicates. Changes travel upward as signals: a row reports its
 * removal to the card, and the card reports to the dialog, which recomputes its total. Page
 * numbers are derived again from the paths each time, with a shared cache in file_page_count to
 * avoid reopening PDFs. The results are read through get_items and get_settings.
 */
#include "views/dialogs/appendix_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEasingCurve>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "core/ui/display_text.h"
#include "pdf/document.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/image_pdf.h"

namespace appendix_dialog {

namespace {

using T = DesignTokens;

// A colour at an alpha, in Qt's "#AARRGGBB" form.
QString alpha(const char* color, const char* hex_alpha) {
  // The leading "#" of the colour is cut off so the alpha can go in front: "#EF4444" with "15"
  // becomes "#15EF4444".
  return QLatin1Char('#') + QString::fromLatin1(hex_alpha) + QString::fromLatin1(color).mid(1);
}

// Button texts are shown as written: "&" is not a shortcut mark.
QString literal(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Identifies one state of a file, not just its path. A file saved again with another size or
// modification time gives a different key, so its pages are counted afresh.
struct CountKey {
  QString path;
  qint64 size = 0;
  qint64 mtime = 0;
  bool operator==(const CountKey& o) const { return path == o.path && size == o.size && mtime == o.mtime; }
};
// Covers the same three fields as operator==, so equal keys hash alike, as QHash requires. The
// inner calls are written with "::" because this function's name hides Qt's overloads for plain
// integers inside the namespace.
size_t qHash(const CountKey& k, size_t seed = 0) {
  return ::qHash(k.path, seed) ^ ::qHash(k.size) ^ ::qHash(k.mtime);
}

// Created on first use and kept until the program ends, so cards share their counts and a reopened
// dialog finds those of the previous one.
QHash<CountKey, int>& count_cache() {
  static QHash<CountKey, int> cache;
  return cache;
}
// Goes up just before a PDF is opened for counting, so failed opens are included and cache hits
// are not.
int g_count_opens = 0;

// Calling an empty std::function throws, so a missing translator is replaced by one that returns
// the key itself as the text.
AppendixTranslator or_identity(const AppendixTranslator& t) {
  if (t) return t;
  return [](const QString& key) { return key; };
}

// A file name in a right-to-left language or widget (the dialogs are, in every
// language) keeps its own order ("החלטה 12.03.2026.pdf").
QString shown_file_name(const AppendixTranslator& t, const QString& name, const QWidget* shown_in) {
  // The translation of "Pages" serves as a sample of the interface language. The widget's own
  // direction is the second test, so shown_in should already have its parent, from which it
  // inherits that direction.
  const bool rtl = ui_text::reading_direction(or_identity(t)(QStringLiteral("Pages"))) == Qt::RightToLeft ||
                   shown_in->layoutDirection() == Qt::RightToLeft;
  return rtl ? ui_text::isolate_name(name) : name;
}

}  // namespace

// The keys are what AppendixDialog reads while filling its style sheet. It looks them up in a
// const map, where a missing key gives an empty string, so a key renamed here would leave a gap in
// the style rather than raise an error.
QMap<QString, QString> DesignTokens::get_colors(bool) {
  return {{"bg", BG_LIGHT},
          {"surface", SURFACE_LIGHT},
          {"text_primary", TEXT_PRIMARY_LIGHT},
          {"text_secondary", TEXT_SECONDARY_LIGHT},
          {"border", BORDER_LIGHT},
          {"primary", PRIMARY},
          {"primary_hover", PRIMARY_HOVER},
          {"primary_light", PRIMARY_LIGHT},
          {"success", SUCCESS},
          {"danger", DANGER}};
}

// Entries must be lower case and keep their dot, because is_accepted_file lowers the path and
// compares its end with them.
const QStringList& accepted_extensions() {
  static const QStringList list = {".pdf",  ".png",  ".jpg",  ".jpeg", ".gif", ".bmp",
                                   ".heic", ".heif", ".webp", ".tif",  ".tiff"};
  return list;
}

// Judges by the name alone: "SCAN.PDF" passes and "notes.docx" does not. The file is neither
// opened nor looked up on disk.
bool is_accepted_file(const QString& path) {
  const QString lower = path.toLower();
  for (const QString& ext : accepted_extensions())
    if (lower.endsWith(ext)) return true;
  return false;
}

// A kind outside the three known ones gets the paperclip, so a new kind still shows an icon.
QString _mime_icon(const QString& kind) {
  if (kind == QLatin1String("pdf")) return QStringLiteral("📄");
  if (kind == QLatin1String("image")) return QStringLiteral("🖼️");
  if (kind == QLatin1String("word")) return QStringLiteral("📝");
  return QStringLiteral("📎");
}

// Counts 1 for whatever is not a readable PDF: images, missing files and PDFs that fail to open.
// Callers can therefore add the result up without checking for an error value.
int file_page_count(const QString& path) {
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return 1;
  const QFileInfo info(path);
  if (!info.isFile()) return 1;
  // Size and time are read on each call, so even a cache hit asks the file system, but the PDF
  // itself is not opened again.
  const CountKey key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
  auto& cache = count_cache();
  const auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  int count = 1;
  ++g_count_opens;
  // A failure is stored as 1 like any other count. A damaged PDF is thus tried once, and again
  // after its size or modification time has changed.
  try {
    count = pdf::Document::open_file(path).page_count();
  } catch (const std::exception&) {
    count = 1;
  }
  cache.insert(key, count);
  return count;
}

int file_page_count_opens() { return g_count_opens; }

// The canonical path resolves symbolic links but is empty for a file that does not exist. In that
// case the absolute path is tidied as text instead: a missing "/a/b/../c.pdf" becomes "/a/c.pdf".
QString _normalize_appendix_path(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  return QDir::cleanPath(info.absoluteFilePath());
}

// Compares the files meant rather than the spelling, so a relative path and its absolute form
// match, as do a link and its target.
bool _appendix_paths_equal(const QString& a, const QString& b) {
  return _normalize_appendix_path(a) == _normalize_appendix_path(b);
}

// ---------------------------------------------------------------- ModernButton

ModernButton::ModernButton(const QString& text, QWidget* parent, const QString& style_type)
    : QPushButton(literal(text), parent) {
  setCursor(Qt::PointingHandCursor);
  // These are the primary colours, and also what an unrecognised style_type gets, since the
  // branches below replace them just for the three other names.
  QString bg = T::PRIMARY, hover = T::PRIMARY_HOVER, pressed = T::PRIMARY, fg = "white", border = "none";
  if (style_type == QLatin1String("secondary")) {
    bg = T::SURFACE_LIGHT;
    hover = pressed = "#F3F4F6";
    fg = T::TEXT_PRIMARY_LIGHT;
    border = QStringLiteral("1px solid ") + T::BORDER_LIGHT;
  } else if (style_type == QLatin1String("danger")) {
    bg = T::DANGER;
    hover = pressed = T::DANGER_HOVER;
  } else if (style_type == QLatin1String("ghost")) {
    bg = "transparent";
    hover = pressed = "#F3F4F6";
    fg = T::TEXT_SECONDARY_LIGHT;
  }
  // The disabled colours are the same for all styles. AppendixDialog appends rules to this sheet
  // for its larger buttons, so it has to stay a complete sheet with closed blocks.
  setStyleSheet(
      QStringLiteral("QPushButton{background:%1;color:%2;border:%3;border-radius:8px;padding:8px 16px;"
                     "font-weight:500;font-size:13px;font-family:%4;}"
                     "QPushButton:hover{background:%5;}QPushButton:pressed{background:%6;}"
                     "QPushButton:disabled{color:%7;background:%8;}")
          .arg(bg, fg, border, T::FONT_FAMILY, hover, pressed, T::TEXT_SECONDARY_LIGHT, T::BORDER_LIGHT));
}

// ---------------------------------------------------------------- FileRowWidget

int FileRowWidget::fade_ms = 150;

// The page count is taken as given and is not checked against the file. The translator may be
// empty; both places that use it put the identity one in its stead.
FileRowWidget::FileRowWidget(const QString& path, int count, QWidget* parent, const AppendixTranslator& t)
    : QFrame(parent), file_path(path), page_count(count) {
  setObjectName(QStringLiteral("fileRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(12);
  // The badge has two forms, and a path that does not end in .pdf gets the image one.
  const bool is_pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
  const char* color = is_pdf ? "#EF4444" : "#3B82F6";
  auto* badge = new QLabel(is_pdf ? QStringLiteral("PDF") : QStringLiteral("IMG"), this);
  badge->setObjectName(QStringLiteral("fileBadge"));
  badge->setFixedSize(32, 32);
  badge->setAlignment(Qt::AlignCenter);
  // The background is the text colour at alpha hex 15, which is 21 of 255 or about 8 percent, so
  // one colour choice sets both.
  badge->setStyleSheet(
      QStringLiteral("color:%1;background:%2;font-size:10px;font-weight:700;border-radius:6px;")
          .arg(color, alpha(color, "15")));
  layout->addWidget(badge);

  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  auto* name = new QLabel(shown_file_name(t, QFileInfo(path).fileName(), this), this);
  name->setWordWrap(true);
  // The height cap keeps a long wrapped name from stretching the row; the tooltip carries the full
  // path for what is cut off.
  name->setMaximumHeight(42);
  name->setToolTip(path);
  name->setStyleSheet(QStringLiteral("font-size:13px;font-weight:500;color:%1;")
                          .arg(QString::fromLatin1(T::TEXT_PRIMARY_LIGHT)));
  // count_text gets the number to choose the wording, and the {count} mark is filled in here. A
  // wording without the mark passes through replace unchanged.
  auto* pages = new QLabel(count_text(or_identity(t), QStringLiteral("Appendix page count"), count)
                               .replace(QStringLiteral("{count}"), QString::number(count)),
                           this);
  pages->setObjectName(QStringLiteral("filePages"));
  pages->setStyleSheet(
      QStringLiteral("font-size:11px;color:%1;").arg(QString::fromLatin1(T::TEXT_SECONDARY_LIGHT)));
  text->addWidget(name);
  text->addWidget(pages);
  layout->addLayout(text, 1);

  delete_button = new QPushButton(QStringLiteral("✕"), this);
  delete_button->setFixedSize(24, 24);
  delete_button->setCursor(Qt::PointingHandCursor);
  delete_button->setStyleSheet(
      QStringLiteral("QPushButton{font-size:14px;font-weight:bold;color:%1;background:"
                     "transparent;border:none;border-radius:12px;}"
                     "QPushButton:hover{color:%2;background:%3;}")
          .arg(T::TEXT_SECONDARY_LIGHT, T::DANGER, alpha(T::DANGER, "20")));
  connect(delete_button, &QPushButton::clicked, this, &FileRowWidget::remove_row);
  layout->addWidget(delete_button);
  setStyleSheet(QStringLiteral("QFrame#fileRow{border:none;border-bottom:1px solid %1;}"
                               "QFrame#fileRow:hover{background:%2;}")
                    .arg(T::BORDER_LIGHT, T::BG_LIGHT));
}

// Starts the removal and lets finish_removal complete it, after the fade or at once. The flag
// stays set, so a second click during the fade does not start another animation and report the
// same removal twice.
void FileRowWidget::remove_row() {
  if (removing_) return;
  removing_ = true;
  // With a duration of zero or less the row is removed before this call returns, with no event
  // loop needed.
  if (fade_ms <= 0) {
    finish_removal();
    return;
  }
  // The effect belongs to the row once set, and the animation is the row's child, so both go when
  // the row is deleted.
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(1.0);
  setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", this);
  fade->setDuration(fade_ms);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  fade->setEasingCurve(QEasingCurve::OutQuad);
  connect(fade, &QPropertyAnimation::finished, this, &FileRowWidget::finish_removal);
  fade->start();
}

// Detaches the row before reporting, so the card's list no longer contains it when remove_file
// runs. The deletion is deferred because this may be running inside a signal from the row's own
// button or animation, and the path is copied so the signal does not refer to the row's member.
void FileRowWidget::finish_removal() {
  const QString path = file_path;
  hide();
  setParent(nullptr);
  deleteLater();
  emit removed(path);
}

// ---------------------------------------------------------------- DropZoneWidget

DropZoneWidget::DropZoneWidget(const AppendixTranslator& t, QWidget* parent, bool compact)
    : QFrame(parent), t_(or_identity(t)) {
  // The two forms differ in margins and texts; dropping, clicking and highlighting work the same
  // in both. The object name is needed by the selector in set_highlighted.
  setObjectName(QStringLiteral("dropZone"));
  setAcceptDrops(true);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  if (compact) {
    layout->setContentsMargins(12, 12, 12, 12);
    auto* plus = new QLabel(QStringLiteral("＋"), this);
    plus->setAlignment(Qt::AlignCenter);
    plus->setStyleSheet(
        QStringLiteral("font-size:16px;font-weight:bold;color:%1;border:none;").arg(T::PRIMARY));
    auto* label = new QLabel(t_(QStringLiteral("Add files to this appendix")), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size:12px;color:%1;border:none;").arg(T::TEXT_SECONDARY_LIGHT));
    layout->addWidget(plus);
    layout->addWidget(label);
  } else {
    layout->setContentsMargins(24, 32, 24, 32);
    auto* icon = new QLabel(QStringLiteral("📎"), this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size:32px;border:none;"));
    auto* label = new QLabel(t_(QStringLiteral("Drag files here or click to add")), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size:13px;font-weight:500;border:none;"));
    auto* hint = new QLabel(t_(QStringLiteral("PDF, PNG, JPG")), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("font-size:11px;border:none;"));
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addWidget(hint);
  }
  set_highlighted(false);
}

// The selector names the zone itself because QLabel is a QFrame too; a plain QFrame rule would
// draw the dashed border around the labels inside as well.
void DropZoneWidget::set_highlighted(bool on) {
  highlighted_ = on;
  setStyleSheet(QStringLiteral("QFrame#dropZone{border:2px dashed %1;border-radius:8px;background:%2;}")
                    .arg(on ? QString::fromLatin1(T::PRIMARY) : QString::fromLatin1(T::BORDER_LIGHT),
                         on ? alpha(T::PRIMARY, "10") : QStringLiteral("transparent")));
}

// Filters picker results and drops alike, keeping their order. The folder test is needed because a
// directory may be named "scans.pdf" and would pass the check by extension.
QStringList DropZoneWidget::accepted(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths)
    if (is_accepted_file(p) && !QFileInfo(p).isDir()) out << p;
  return out;
}

// Opens the file picker and waits for it. The dialog behind the seam is given this widget as
// parent and start_folder as its first directory.
void DropZoneWidget::mousePressEvent(QMouseEvent*) {
  platform::FileRequest request;
  request.parent = this;
  request.caption = t_(QStringLiteral("Select Files"));
  request.directory = start_folder;
  request.filter = t_(QStringLiteral("PDF Files")) + QStringLiteral(" (*.pdf);;") +
                   t_(QStringLiteral("Image Files")) + QStringLiteral(" (*.png *.jpg *.jpeg);;") +
                   t_(QStringLiteral("All Files")) + QStringLiteral(" (*.*)");
  // The "All Files" filter lets the user pick anything, so the result is filtered again. That
  // filter is also the way to the accepted types the image filter does not list, such as .webp or
  // .tiff.
  const QStringList chosen = accepted(platform::prompter().open_files(request));
  // The pointer may have left while the picker was open.
  set_highlighted(underMouse());
  // An empty selection sends no signal, so the card is not asked to recompute for nothing.
  if (!chosen.isEmpty()) emit files_dropped(chosen);
}

void DropZoneWidget::enterEvent(QEnterEvent*) { set_highlighted(true); }
void DropZoneWidget::leaveEvent(QEvent*) { set_highlighted(false); }

namespace {
// Dragged web addresses are left out, since just local files have a path to work with. A null mime
// object gives an empty list.
QStringList local_files(const QMimeData* mime) {
  QStringList out;
  if (!mime) return out;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) out << url.toLocalFile();
  return out;
}
}  // namespace

// One usable file is enough to accept the drag. With a .docx and a .pdf dragged together the zone
// lights up, and take_drop later passes on the .pdf alone.
void DropZoneWidget::take_drag_enter(QDragEnterEvent* event) {
  if (!accepted(local_files(event->mimeData())).isEmpty()) {
    event->acceptProposedAction();
    set_highlighted(true);
  } else {
    event->ignore();
  }
}

void DropZoneWidget::dragLeaveEvent(QDragLeaveEvent*) { set_highlighted(false); }

// The highlight is cleared before the signal because the card handles it in the same call,
// counting pages as it goes, and may hide this zone meanwhile.
void DropZoneWidget::take_drop(QDropEvent* event) {
  const QStringList files = accepted(local_files(event->mimeData()));
  event->acceptProposedAction();
  set_highlighted(false);
  if (!files.isEmpty()) emit files_dropped(files);
}

// ---------------------------------------------------------------- CaseAttachmentPickerDialog

CaseAttachmentPickerDialog::CaseAttachmentPickerDialog(const QString& case_id,
                                                       const CaseFileProvider& provider,
                                                       const AppendixTranslator& t, bool, QWidget* parent)
    : QDialog(parent), t_(or_identity(t)) {
  // The list is filled once, here, from the provider; add_selected then reads the choice back from
  // the rows.
  setWindowTitle(t_(QStringLiteral("Add appendix sources")));
  setModal(true);
  setMinimumSize(460, 420);
  // Has to come before the list is filled: shown_file_name looks at the list's direction, which it
  // inherits from this dialog.
  setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* heading = new QLabel(t_(QStringLiteral("From this Case:")), this);
  heading->setStyleSheet(QStringLiteral("font-size:15px;font-weight:700;"));
  layout->addWidget(heading);

  list = new QListWidget(this);
  list->setStyleSheet(QStringLiteral("QListWidget{border:1px solid %1;border-radius:6px;padding:6px;}"
                                     "QListWidget::item{padding:8px 6px;border-radius:6px;}"
                                     "QListWidget::item:hover{background:%2;}")
                          .arg(T::BORDER_LIGHT, T::PRIMARY_LIGHT));
  QList<AppendixCaseFile> entries;
  try {
    // Without a provider the list stays empty, which leads to the same "no files" text as a case
    // that has none.
    if (provider) entries = provider(case_id);
  } catch (const std::exception& e) {
    // An unreadable case index offers nothing rather than no dialog.
    platform::log("APPENDIX", "case files not listed: " + QString::fromUtf8(e.what()));
  }
  for (const AppendixCaseFile& entry : entries) {
    // Only what the bundle can place: PDFs and images.
    if (!is_accepted_file(entry.path)) continue;
    // Giving the list as parent also adds the row to it. The shown text carries an icon and
    // perhaps direction marks, so the real path is kept in UserRole, and add_selected must read it
    // from there.
    auto* row = new QListWidgetItem(
        _mime_icon(entry.mime_kind) + QStringLiteral("  ") + shown_file_name(t_, entry.display_name, list),
        list);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Unchecked);
    row->setData(Qt::UserRole, entry.path);
  }
  layout->addWidget(list, 1);
  empty_label = new QLabel(t_(QStringLiteral("No indexed files in this case")), this);
  empty_label->setAlignment(Qt::AlignCenter);
  empty_label->setStyleSheet(QStringLiteral("font-size:13px;color:%1;padding:24px;")
                                 .arg(QString::fromLatin1(T::TEXT_SECONDARY_LIGHT)));
  layout->addWidget(empty_label, 1);
  // Tested after filtering, so a case holding nothing but Word files shows the empty text too.
  const bool empty = list->count() == 0;
  list->setVisible(!empty);
  empty_label->setVisible(empty);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new ModernButton(t_(QStringLiteral("Cancel")), this, QStringLiteral("secondary"));
  auto* add = new ModernButton(t_(QStringLiteral("Add selected")), this);
  add->setObjectName(QStringLiteral("addSelected"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add, &QPushButton::clicked, this, &CaseAttachmentPickerDialog::add_selected);
  buttons->addWidget(cancel);
  buttons->addWidget(add);
  layout->addLayout(buttons);
}

// Collects the ticked rows and checks again that the files exist, since one may have gone while
// the dialog was open. If nothing is left, a notice appears and the dialog stays open for another
// choice.
void CaseAttachmentPickerDialog::add_selected() {
  QStringList chosen;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* row = list->item(i);
    const QString path = row->data(Qt::UserRole).toString();
    if (row->checkState() == Qt::Checked && QFileInfo(path).isFile()) chosen << path;
  }
  if (chosen.isEmpty()) {
    platform::prompter().information(this, t_(QStringLiteral("Notice")),
                                     t_(QStringLiteral("Select at least one file")));
    return;
  }
  // Set just before accepting, so leaving through Cancel does not publish a half-made selection.
  selected_paths = chosen;
  accept();
}

// ---------------------------------------------------------------- DeleteAppendixDialog

DeleteAppendixDialog::DeleteAppendixDialog(int index, const AppendixTranslator& translate, bool,
                                           QWidget* parent)
    : QDialog(parent) {
  const AppendixTranslator t = or_identity(translate);
  setWindowTitle(t(QStringLiteral("Delete Confirmation")));
  setModal(true);
  setFixedSize(380, 220);
  setLayoutDirection(Qt::RightToLeft);
  setObjectName(QStringLiteral("deleteAppendixDialog"));
  // Naming the dialog in the selector keeps the border and rounding off the labels and buttons
  // inside it.
  setStyleSheet(
      QStringLiteral("QDialog#deleteAppendixDialog{background:%1;border:1px solid %2;border-radius:12px;}")
          .arg(T::SURFACE_LIGHT, T::BORDER_LIGHT));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* icon = new QLabel(QStringLiteral("⚠️"), this);
  icon->setAlignment(Qt::AlignCenter);
  icon->setStyleSheet(QStringLiteral("font-size:40px;"));
  // The index counts from 0 and the question from 1, as on the card's badge: index 2 asks about
  // appendix 3.
  auto* question = new QLabel(t(QStringLiteral("Are you sure you want to delete appendix number")) +
                                  QLatin1Char(' ') + QString::number(index + 1) + QLatin1Char('?'),
                              this);
  question->setObjectName(QStringLiteral("deleteQuestion"));
  question->setWordWrap(true);
  question->setAlignment(Qt::AlignCenter);
  question->setStyleSheet(QStringLiteral("font-size:14px;font-weight:600;"));
  auto* warning = new QLabel(t(QStringLiteral("This action cannot be undone")), this);
  warning->setAlignment(Qt::AlignCenter);
  warning->setStyleSheet(QStringLiteral("font-size:12px;color:%1;").arg(T::TEXT_SECONDARY_LIGHT));
  layout->addWidget(icon);
  layout->addWidget(question);
  layout->addWidget(warning);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new ModernButton(t(QStringLiteral("Cancel")), this, QStringLiteral("secondary"));
  delete_button = new ModernButton(t(QStringLiteral("Yes, Delete")), this, QStringLiteral("danger"));
  buttons->addWidget(cancel, 1);
  buttons->addWidget(delete_button, 1);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // request_delete reads this flag after the dialog closes and ignores the dialog's return code,
  // so it has to be set on this path, and Cancel must leave it alone.
  connect(delete_button, &QPushButton::clicked, this, [this] {
    result = true;
    accept();
  });
  layout->addLayout(buttons);
}

}  // namespace appendix_dialog

using namespace appendix_dialog;

// ---------------------------------------------------------------- AppendixItemWidget

AppendixItemWidget::AppendixItemWidget(int index, const AppendixItem* record, AppendixDialog* dialog,
                                       QWidget* parent)
    : QFrame(parent), item_index(index), dialog_(dialog) {
  // A null record means a new, empty appendix. The constructor builds the widgets first, fills
  // them from the record next, and connects the name field last, so loading does not look like
  // editing.
  if (record) item_data = *record;
  setObjectName(QStringLiteral("appendixCard"));
  setStyleSheet(QStringLiteral("QFrame#appendixCard{background:%1;border:1px solid %2;border-radius:12px;}")
                    .arg(T::SURFACE_LIGHT, T::BORDER_LIGHT));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(8);
  shadow->setColor(QColor(0, 0, 0, 10));
  shadow->setOffset(0, 1);
  setGraphicsEffect(shadow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  badge = new QLabel(this);
  badge->setFixedSize(32, 32);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(
      QStringLiteral("color:white;background:%1;border-radius:16px;font-weight:700;font-size:14px;")
          .arg(T::PRIMARY));
  header->addWidget(badge);
  name_edit = new QPlainTextEdit(this);
  name_edit->setFixedHeight(54);
  name_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  name_edit->setPlaceholderText(dialog_->t(QStringLiteral("✏️ Click here to rename appendix...")));
  name_edit->setStyleSheet(
      QStringLiteral("QPlainTextEdit{background:%1;border:1px dashed %2;border-radius:6px;"
                     "padding:8px 10px;font-size:15px;font-weight:600;}"
                     "QPlainTextEdit:hover{background:#DBEAFE;}"
                     "QPlainTextEdit:focus{border:2px solid %2;background:white;}")
          .arg(T::PRIMARY_LIGHT, T::PRIMARY));
  header->addWidget(name_edit, 1);
  auto* hint = new QLabel(QStringLiteral("✏️ ") + dialog_->t(QStringLiteral("Editable")), this);
  hint->setStyleSheet(QStringLiteral("font-size:11px;font-weight:600;color:%1;").arg(T::PRIMARY));
  header->addWidget(hint);
  header->addSpacing(16);
  delete_button = new QPushButton(QStringLiteral("🗑️"), this);
  delete_button->setFixedSize(36, 36);
  delete_button->setToolTip(dialog_->t(QStringLiteral("Delete appendix")));
  delete_button->setCursor(Qt::PointingHandCursor);
  delete_button->setStyleSheet(
      QStringLiteral("QPushButton{font-size:16px;background:transparent;border:none;border-radius:8px;}"
                     "QPushButton:hover{background:%1;}")
          .arg(alpha(T::DANGER, "20")));
  connect(delete_button, &QPushButton::clicked, this, &AppendixItemWidget::request_delete);
  header->addWidget(delete_button);
  layout->addLayout(header);

  // The case button and the drop zone are needed twice, once for a card without files and once
  // under a list of files. Making them through these two lambdas keeps both copies wired to the
  // same slots.
  const auto make_case_button = [this] {
    auto* b = new ModernButton(dialog_->t(QStringLiteral("Add files from this case")), this,
                               QStringLiteral("secondary"));
    b->setMinimumHeight(32);
    connect(b, &QPushButton::clicked, this, &AppendixItemWidget::add_files_from_case);
    return b;
  };
  // Reads the translator and start folder from the dialog's options, which is why AppendixDialog
  // must have its options in place before it makes a card.
  const auto make_zone = [this](QWidget* parent) {
    auto* zone = new DropZoneWidget(dialog_->options().translate, parent, true);
    zone->start_folder = dialog_->options().default_folder;
    connect(zone, &DropZoneWidget::files_dropped, this, &AppendixItemWidget::add_files);
    return zone;
  };
  auto* files_area = new QVBoxLayout;
  files_area->setSpacing(8);
  // A card shows either this block or the two below it, the file list and the "more" row. add_file
  // and remove_file switch between the two states.
  empty_actions = new QWidget(this);
  auto* empty_layout = new QVBoxLayout(empty_actions);
  empty_layout->setContentsMargins(0, 0, 0, 0);
  empty_layout->addWidget(make_zone(empty_actions));
  case_button_empty = make_case_button();
  // Made a child of the block so that hiding the block takes the button with it, while the
  // button's own flag goes on saying whether a case is available.
  case_button_empty->setParent(empty_actions);
  empty_layout->addWidget(case_button_empty);
  files_area->addWidget(empty_actions);

  files_list = new QWidget(this);
  auto* list_layout = new QVBoxLayout(files_list);
  list_layout->setContentsMargins(0, 0, 0, 0);
  list_layout->setSpacing(0);
  files_list->hide();
  files_area->addWidget(files_list);

  more_actions = new QWidget(this);
  auto* more_layout = new QHBoxLayout(more_actions);
  more_layout->setContentsMargins(0, 0, 0, 0);
  more_layout->addWidget(make_zone(more_actions), 1);
  case_button_more = make_case_button();
  case_button_more->setParent(more_actions);
  more_layout->addWidget(case_button_more);
  more_actions->hide();
  files_area->addWidget(more_actions);
  layout->addLayout(files_area);

  auto* footer = new QHBoxLayout;
  summary = new QLabel(this);
  summary->setStyleSheet(QStringLiteral("font-size:12px;color:%1;").arg(T::TEXT_SECONDARY_LIGHT));
  footer->addWidget(summary);
  footer->addStretch(1);
  counter = new QLabel(this);
  counter->setStyleSheet(
      QStringLiteral("background:%1;color:%2;font-size:11px;font-weight:600;padding:4px 10px;"
                     "border-radius:12px;")
          .arg(T::PRIMARY_LIGHT, T::PRIMARY));
  counter->hide();
  footer->addWidget(counter);
  layout->addLayout(footer);

  // Comes before the files are loaded so the badge and the index are right from the start.
  set_index(index);
  if (record) {
    // The saved name goes in before the files. Otherwise add_file would find the field blank at
    // the first file and put that file's name there.
    name_edit->setPlainText(record->appendix_name);
    for (const AppendixFileEntry& entry : record->files) {
      if (!QFileInfo(entry.file_path).isFile()) continue;  // gone since the dialog was last open
      // The stored count, or 1 if there is none, serves for the row's text. Totals do not use it;
      // they ask file_page_count about the path.
      add_file(entry.file_path, entry.page_count.value_or(1));
    }
  }
  refresh_case_buttons();
  // Needed for a card without files, where add_file has not run and the total would otherwise have
  // no text.
  update_summary();
  // Connected last, so setting the saved name above does not send file_changed from a card still
  // under construction.
  connect(name_edit, &QPlainTextEdit::textChanged, this, &AppendixItemWidget::report);
}

// The index is what remove_requested sends, so it must equal the card's position in the dialog's
// list. The badge shows it from 1: index 0 reads "1".
void AppendixItemWidget::set_index(int index) {
  item_index = index;
  badge->setText(QString::number(index + 1));
}

// Sets the buttons' own flags, which holds even while the block around them is hidden. They then
// appear or stay away correctly when the block is shown.
void AppendixItemWidget::refresh_case_buttons() {
  const bool offered = dialog_ && dialog_->has_case();
  case_button_empty->setVisible(offered);
  case_button_more->setVisible(offered);
}

// Takes a batch and reports once at the end, so ten dropped files make the dialog recompute its
// total once. The report is sent even if all of them were duplicates.
void AppendixItemWidget::add_files(const QStringList& paths) {
  for (const QString& path : paths) add_file(path);
  update_summary();
  report();
}

// Adds one file without reporting it; callers that need the dialog to know must call report
// afterwards. Duplicates are refused within this card, while another appendix may hold the same
// file.
void AppendixItemWidget::add_file(const QString& raw_path, std::optional<int> page_count) {
  const QString path = _normalize_appendix_path(raw_path);
  for (const QString& held : files)
    if (_appendix_paths_equal(held, path)) return;
  // A given count spares opening the PDF here, which is how the constructor passes on what the
  // record already holds.
  const int count = page_count ? *page_count : file_page_count(path);
  auto* row = new FileRowWidget(path, count, files_list, dialog_->options().translate);
  connect(row, &FileRowWidget::removed, this, &AppendixItemWidget::remove_file);
  empty_actions->hide();
  files_list->show();
  more_actions->show();
  counter->show();
  refresh_case_buttons();
  files_list->layout()->addWidget(row);
  // The row and the path are added together, since remove_file later looks for the same path in
  // both lists.
  file_rows.append(row);
  files.append(path);
  show_file_count();
  // Names the appendix after its first file if the user has typed nothing: "contract.v2.pdf" gives
  // "contract.v2". A name left over from files since removed is kept.
  if (files.size() == 1 && name_edit->toPlainText().trimmed().isEmpty()) {
    // Without the blocker, textChanged would call report in the middle of adding a file, before
    // the batch is finished.
    const QSignalBlocker quiet(name_edit);
    name_edit->setPlainText(QFileInfo(path).completeBaseName());
  }
  update_summary();
}

void AppendixItemWidget::show_file_count() {
  // "קובץ אחד", never "1 קבצים".
  const auto t = [this](const QString& key) { return dialog_->t(key); };
  counter->setText(count_text(t, QStringLiteral("Appendix file count"), files.size())
                       .replace(QStringLiteral("{count}"), QString::number(files.size())));
}

// Runs when a row has already detached itself, so it brings the card's lists and visible blocks
// into line. The path comes from the row and is compared in normalised form.
void AppendixItemWidget::remove_file(const QString& path) {
  // Walks backwards because removeAt shifts the later entries down, and going forwards would skip
  // the one after a removed file.
  for (qsizetype i = files.size() - 1; i >= 0; --i)
    if (_appendix_paths_equal(files[i], path)) files.removeAt(i);
  // Pointers to rows already deleted are cleared out in the same pass; the null test must come
  // first, as the comparison reads from the row.
  file_rows.removeIf(
      [&](const QPointer<FileRowWidget>& r) { return !r || _appendix_paths_equal(r->file_path, path); });
  // With the last file gone the card returns to its first state, except that the name field keeps
  // its text.
  if (files.isEmpty()) {
    files_list->hide();
    more_actions->hide();
    counter->hide();
    empty_actions->show();
    refresh_case_buttons();
  }
  show_file_count();
  update_summary();
  report();
}

// Page counts come from file_page_count, not from the rows, so a PDF changed on disk since it was
// added is recorded with its present length.
QList<AppendixFileEntry> AppendixItemWidget::file_entries() const {
  QList<AppendixFileEntry> out;
  for (const QString& path : files) out.append({path, QFileInfo(path).fileName(), file_page_count(path)});
  return out;
}

// The name used when the field is blank: the first file's name without its last extension, or for
// a card without files the word for appendix and its number, so index 2 gives 3.
QString AppendixItemWidget::automatic_name() const {
  if (!files.isEmpty()) return QFileInfo(files.first()).completeBaseName();
  return dialog_->t(QStringLiteral("Appendix")) + QLatin1Char(' ') + QString::number(item_index + 1);
}

// Takes a snapshot of the card as it stands. The page count sums the files alone, so files of 3
// and 1 pages contribute 4; the title page is added by the dialog's own totals. A name of nothing
// but spaces counts as blank.
AppendixItem AppendixItemWidget::get_data() const {
  AppendixItem record;
  record.index = item_index;
  record.files = file_entries();
  for (const AppendixFileEntry& e : record.files) record.page_count += e.page_count.value_or(1);
  const QString name = name_edit->toPlainText().trimmed();
  record.appendix_name = name.isEmpty() ? automatic_name() : name;
  return record;
}

// Counts the files' pages without the appendix's title page, so this figure is one lower than what
// the card adds to the dialog's total.
void AppendixItemWidget::update_summary() {
  int total = 0;
  for (const QString& path : files) total += file_page_count(path);
  summary->setText(dialog_->t(QStringLiteral("Total pages in this appendix:")) + QLatin1Char(' ') +
                   QString::number(total));
}

// Sends a full record, though the dialog uses the signal merely as a cue to recompute its total
// from the cards.
void AppendixItemWidget::report() { emit file_changed(get_data()); }

// Asks first, then leaves the removal to the dialog, which owns the list of cards and the
// numbering. The confirmation lives on the stack as a child of this card, so the card must not be
// deleted before this function returns.
void AppendixItemWidget::request_delete() {
  DeleteAppendixDialog confirm(item_index, dialog_->options().translate, false, this);
  platform::prompter().exec_dialog(&confirm);
  if (confirm.result) emit remove_requested(item_index);
}

// Goes through add_files like a drop does, so the picked files get the same duplicate check and a
// single report. A cancelled picker changes nothing.
void AppendixItemWidget::add_files_from_case() {
  if (!dialog_ || !dialog_->has_case()) return;
  CaseAttachmentPickerDialog picker(dialog_->case_id, dialog_->case_index_provider,
                                    dialog_->options().translate, false, this);
  if (platform::prompter().exec_dialog(&picker) == QDialog::Accepted && !picker.selected_paths.isEmpty())
    add_files(picker.selected_paths);
}

// ---------------------------------------------------------------- AppendixDialog

AppendixDialog::AppendixDialog(QWidget* parent, const QList<AppendixItem>& items,
                               AppendixDialogOptions options)
    : QDialog(parent),
      case_id(options.case_id),
      case_index_provider(options.case_files),
      existing_items(items),
      options_(std::move(options)) {
  // t() calls the translator without a test, so an empty one has to be replaced before the first
  // text is looked up. In the initialisers, case_id and the provider are read from options before
  // it is moved into options_; since members are initialised in declaration order, options_ must
  // stay declared after them.
  if (!options_.translate) options_.translate = [](const QString& key) { return key; };
  setWindowTitle(t(QStringLiteral("Appendix Management")));
  setModal(true);
  setMinimumSize(720, 560);
  resize(760, 620);
  setLayoutDirection(Qt::RightToLeft);
  setLocale(QLocale(QLocale::Hebrew, QLocale::Israel));
  // Centres the dialog on its parent and lifts it by 40 pixels. With the parent's centre at (800,
  // 500) and a size of 760 by 620, the corner lands at (420, 150).
  if (parent) {
    const QPoint centre = parent->geometry().center();
    move(centre.x() - width() / 2, centre.y() - height() / 2 - 40);
  }
  const auto c = DesignTokens::get_colors(false);
  // The numbered marks are reused across rules, for instance %3 for both the scroll handle and the
  // input borders, so changing the argument order affects several controls at once.
  setStyleSheet(
      QStringLiteral(
          "QDialog{background:%1;font-family:%2;}"
          "QScrollArea{border:none;}"
          "QScrollBar:vertical{width:8px;background:transparent;}"
          "QScrollBar::handle:vertical{background:%3;border-radius:4px;min-height:20px;}"
          "QScrollBar::handle:vertical:hover{background:%4;}"
          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
          "QLineEdit,QSpinBox{background:%5;border:1px solid %3;border-radius:6px;padding:6px 10px;color:%6;"
          "font-size:13px;}"
          "QLineEdit:focus,QSpinBox:focus{border-color:%7;}"
          "QToolTip{color:%5;background:%6;border-radius:6px;padding:6px;font-size:11px;}")
          .arg(c["bg"], T::FONT_FAMILY, c["border"], c["text_secondary"], c["surface"], c["text_primary"],
               c["primary"]));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QFrame(this);
  header->setStyleSheet(
      QStringLiteral("QFrame{background:%1;border-bottom:1px solid %2;}").arg(c["surface"], c["border"]));
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(24, 18, 24, 18);
  auto* title = new QLabel(t(QStringLiteral("📚 Create / Edit Legal Appendices")), header);
  title->setStyleSheet(QStringLiteral("font-size:19px;font-weight:700;border:none;"));
  header_layout->addWidget(title, 0, Qt::AlignTop);
  header_layout->addStretch(1);
  // Used for the button in the header and the one under the cards, which keeps adding within reach
  // when the list is long.
  const auto add_button = [this](QWidget* parent) {
    auto* b = new ModernButton(t(QStringLiteral("➕ Add New Appendix")), parent);
    b->setMinimumHeight(44);
    // Appended after the button's own sheet because, with equal selectors, the later rule wins;
    // put in front, the size and padding would be overridden.
    b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton{font-size:14px;padding:10px 18px;}"));
    connect(b, &QPushButton::clicked, this, [this] { add_appendix(); });
    return b;
  };
  header_layout->addWidget(add_button(header), 0, Qt::AlignTop);
  root->addWidget(header);

  // make_card needs both this scroll area's widget and cards_layout_, so they have to exist before
  // the first card is made at the end of the constructor.
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  auto* column = new QWidget(scroll_);
  cards_layout_ = new QVBoxLayout(column);
  cards_layout_->setContentsMargins(20, 16, 20, 16);
  cards_layout_->setSpacing(16);
  cards_layout_->setAlignment(Qt::AlignTop);
  scroll_->setWidget(column);
  root->addWidget(scroll_, 1);

  auto* lower_add = new QWidget(this);
  auto* lower_layout = new QHBoxLayout(lower_add);
  lower_layout->setContentsMargins(20, 0, 20, 12);
  lower_layout->addWidget(add_button(lower_add));
  root->addWidget(lower_add);

  auto* footer = new QFrame(this);
  footer->setObjectName(QStringLiteral("appendixFooter"));
  footer->setStyleSheet(QStringLiteral("QFrame#appendixFooter{background:%1;border-top:1px solid %2;}")
                            .arg(c["surface"], c["border"]));
  auto* footer_layout = new QVBoxLayout(footer);
  footer_layout->setContentsMargins(24, 14, 24, 14);
  footer_layout->setSpacing(16);

  auto* row1 = new QHBoxLayout;
  auto* heading = new QLabel(QStringLiteral("📊 ") + t(QStringLiteral("Settings & Summary")), footer);
  heading->setStyleSheet(QStringLiteral("font-size:14px;font-weight:600;"));
  row1->addWidget(heading);
  row1->addStretch(1);
  summary_label = new QLabel(footer);
  summary_label->setStyleSheet(QStringLiteral("font-size:13px;font-weight:600;color:%1;").arg(c["primary"]));
  row1->addWidget(summary_label);
  preview_button =
      new ModernButton(t(QStringLiteral("👁️ Preview")), footer, QStringLiteral("secondary"));
  connect(preview_button, &QPushButton::clicked, this, &AppendixDialog::show_preview);
  row1->addWidget(preview_button);
  footer_layout->addLayout(row1);

  auto* row2 = new QHBoxLayout;
  row2->addStretch(1);
  auto* title_label = new QLabel(t(QStringLiteral("Contents title:")), footer);
  title_label->setStyleSheet(QStringLiteral("font-size:13px;color:%1;").arg(c["text_secondary"]));
  row2->addWidget(title_label);
  contents_title_edit = new QLineEdit(footer);
  contents_title_edit->setMinimumWidth(260);
  contents_title_edit->setPlaceholderText(t(QStringLiteral("Enter table of contents title here")));
  contents_title_edit->setText(t(QStringLiteral("Appendices Index")));
  row2->addWidget(contents_title_edit);
  footer_layout->addLayout(row2);

  auto* row3 = new QHBoxLayout;
  row3->addWidget(new QLabel(t(QStringLiteral("Title size:")), footer));
  title_size_spin = new QSpinBox(footer);
  // The spin boxes enforce the limits, so get_settings can pass their values on unchecked: 12 to
  // 72 for titles, 8 to 72 for contents.
  title_size_spin->setRange(12, 72);
  title_size_spin->setValue(36);
  title_size_spin->setFixedWidth(70);
  row3->addWidget(title_size_spin);
  row3->addSpacing(16);
  row3->addWidget(new QLabel(t(QStringLiteral("Content size:")), footer));
  content_size_spin = new QSpinBox(footer);
  content_size_spin->setRange(8, 72);
  content_size_spin->setValue(12);
  content_size_spin->setFixedWidth(70);
  row3->addWidget(content_size_spin);
  row3->addStretch(1);
  cancel_button = new ModernButton(t(QStringLiteral("Cancel")), footer, QStringLiteral("ghost"));
  cancel_button->setMinimumWidth(100);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  save_button = new ModernButton(t(QStringLiteral("✓ Save & Create")), footer);
  save_button->setMinimumWidth(120);
  // Accepting does no check and stores nothing by itself; the choices stay in the widgets until
  // get_items and get_settings are called.
  connect(save_button, &QPushButton::clicked, this, &QDialog::accept);
  row3->addWidget(cancel_button);
  row3->addWidget(save_button);
  footer_layout->addLayout(row3);
  root->addWidget(footer);

  // Records come back as cards in their given order. If there were none, one blank card is made so
  // the user has somewhere to start.
  for (const AppendixItem& item : existing_items) make_card(&item);
  if (appendix_widgets.isEmpty()) {
    AppendixItemWidget* first = make_card(nullptr);
    // The focus waits for the event loop, when the dialog has had the chance to be shown. Passing
    // the field as context cancels the timer if the field is destroyed first.
    QTimer::singleShot(0, first->name_edit, [edit = QPointer<QPlainTextEdit>(first->name_edit)] {
      if (edit) edit->setFocus(Qt::OtherFocusReason);
    });
  }
  update_summary();
}

QString AppendixDialog::t(const QString& key) const { return options_.translate(key); }

// The new index is the list's size before appending, so with three cards the next gets index 3 and
// the badge "4". Signals are connected after the card has loaded its record, and the total is left
// for the caller to update.
AppendixItemWidget* AppendixDialog::make_card(const AppendixItem* record) {
  auto* card = new AppendixItemWidget(int(appendix_widgets.size()), record, this, scroll_->widget());
  connect(card, &AppendixItemWidget::file_changed, this, [this] { update_summary(); });
  connect(card, &AppendixItemWidget::remove_requested, this, &AppendixDialog::remove_appendix);
  appendix_widgets.append(card);
  cards_layout_->addWidget(card);
  return card;
}

// Appends a blank card, scrolls to it and puts the cursor in its name field.
AppendixItemWidget* AppendixDialog::add_appendix() {
  AppendixItemWidget* card = make_card(nullptr);
  update_summary();
  // Lets the layout take in the new card first; until then the scroll bar's maximum still belongs
  // to the shorter column and the jump would stop above the card.
  QCoreApplication::processEvents();
  const auto to_bottom = [bar = QPointer<QScrollBar>(scroll_->verticalScrollBar())] {
    if (bar) bar->setValue(bar->maximum());
  };
  to_bottom();
  // Scrolls a second time for the case that the range grows once more after the first jump. The
  // lambda holds a guarded pointer, so a scroll bar that has gone is skipped.
  QTimer::singleShot(50, this, to_bottom);
  card->name_edit->setFocus(Qt::OtherFocusReason);
  card->name_edit->selectAll();
  return card;
}

// Called through a signal from the card itself, whose request_delete is still running with a
// dialog on its stack. The card is therefore taken out and hidden now but deleted later. An index
// out of range is ignored.
void AppendixDialog::remove_appendix(int index) {
  if (index < 0 || index >= appendix_widgets.size()) return;
  AppendixItemWidget* card = appendix_widgets.takeAt(index);
  cards_layout_->removeWidget(card);
  card->hide();
  card->deleteLater();
  // Closes the gap in the numbering: after removing index 1 of four cards, the former 2 and 3
  // become 1 and 2. Without this, a later delete request would name the wrong card.
  for (qsizetype i = 0; i < appendix_widgets.size(); ++i) appendix_widgets[i]->set_index(int(i));
  update_summary();
}

// Cards without files are left out, but the others keep the index of their card. With the second
// of three cards empty, the result holds indexes 0 and 2, so an index is not a position in this
// list.
QList<AppendixItem> AppendixDialog::get_items() const {
  QList<AppendixItem> out;
  for (const AppendixItemWidget* card : appendix_widgets)
    if (!card->files.isEmpty()) out << card->get_data();
  return out;
}

// A cleared title falls back to the translated default instead of leaving the contents page
// untitled. Both title fields get the same text, and the line spacing is fixed because the dialog
// offers no control for it.
AppendixSettings AppendixDialog::get_settings() const {
  AppendixSettings s;
  s.title_font_size = title_size_spin->value();
  s.content_font_size = content_size_spin->value();
  s.line_spacing = 1.5;
  const QString title = contents_title_edit->text().trimmed();
  s.appendix_contents_title = title.isEmpty() ? t(QStringLiteral("Appendices Index")) : title;
  s.toc_title = s.appendix_contents_title;
  return s;
}

// The length of the contents list depends on how many appendices have files, so adding the first
// file to a blank card can change it and move all later page numbers.
int AppendixDialog::contents_pages() const {
  int with_files = 0;
  for (const AppendixItemWidget* card : appendix_widgets) with_files += card->files.isEmpty() ? 0 : 1;
  return appendix_layout::contents_page_count(with_files, options_.first_page_height);
}

// Adds up the document, the contents pages, and for each appendix with files one title page plus
// its files. A 10-page document with 1 contents page and one appendix of 3 and 1 pages gives 10 +
// 1 + 1 + 4 = 16.
int AppendixDialog::total_pages() const {
  int total = options_.document_pages + contents_pages();
  for (const AppendixItemWidget* card : appendix_widgets) {
    if (card->files.isEmpty()) continue;
    total += 1;
    for (const QString& path : card->files) total += file_page_count(path);
  }
  return total;
}

// Recomputes the total from scratch instead of adjusting it, so it cannot drift whatever order
// cards and files are added or removed in.
void AppendixDialog::update_summary() {
  if (summary_label)
    summary_label->setText(t(QStringLiteral("Total expected pages in document:")) + QLatin1Char(' ') +
                           QString::number(total_pages()));
}

// Lays out the numbering that total_pages adds up, so the two must change together. For the
// 10-page document with 1 contents page and 4 appendix pages, the contents are on page 11, the
// title on 12 and the files on 13 to 16, the same end as the total.
QString AppendixDialog::preview_text() const {
  const int n = options_.document_pages;
  const int contents = contents_pages();
  QStringList lines;
  lines << t(QStringLiteral("📋 Preview")) << QString();
  lines << t(QStringLiteral("Pages")) + QStringLiteral(" 1-") + QString::number(n) + QStringLiteral(": ") +
               t(QStringLiteral("Original document (if exists)"));
  // A single contents page is written as one number, while several are written as a range: 10
  // document pages and 2 contents pages give 11-12.
  const QString contents_pages_text =
      contents == 1 ? t(QStringLiteral("Page")) + QLatin1Char(' ') + QString::number(n + 1)
                    : t(QStringLiteral("Pages")) + QLatin1Char(' ') + QString::number(n + 1) +
                          QLatin1Char('-') + QString::number(n + contents);
  lines << contents_pages_text + QStringLiteral(": ") + t(QStringLiteral("Appendix table of contents"))
        << QString();
  int p = n + contents + 1;
  // Counts the appendices that have files, so the number shown here can be lower than the badge on
  // the card when an earlier card is blank.
  int m = 0;
  for (const AppendixItemWidget* card : appendix_widgets) {
    if (card->files.isEmpty()) continue;
    ++m;
    lines << t(QStringLiteral("Page")) + QLatin1Char(' ') + QString::number(p) + QStringLiteral(": ") +
                 t(QStringLiteral("Appendix")) + QLatin1Char(' ') + QString::number(m) + QLatin1Char(' ') +
                 t(QStringLiteral("Title"));
    ++p;
    int count = 0;
    for (const QString& path : card->files) count += file_page_count(path);
    // p is the first page after the title, so the last one is p + count - 1: starting at 13 with 4
    // pages ends at 16, and the next title goes on 17.
    if (count > 0) {
      lines << t(QStringLiteral("Pages")) + QLatin1Char(' ') + QString::number(p) + QLatin1Char('-') +
                   QString::number(p + count - 1) + QStringLiteral(": ") + card->get_data().appendix_name;
      p += count;
    }
    lines << QString();
  }
  return lines.join(QLatin1Char('\n'));
}

// The text is built at the moment of the click, so it reflects the cards as they are, including
// names not yet saved.
void AppendixDialog::show_preview() {
  platform::prompter().information(this, t(QStringLiteral("Expected Page Numbering")), preview_text());
}
