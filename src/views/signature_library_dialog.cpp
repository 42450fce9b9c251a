/*
 * Shows the stored signatures as a searchable grid of cards, from which one can be picked, added,
 * renamed or deleted. The constructor builds the frame around an empty grid; load_signatures reads
 * the library into _all_signatures and fills the grid, and filter_signatures refills it from that
 * stored list when the search text changes. Both clear the grid before placing cards or a message.
 * Adding, renaming and deleting change the library first, then reload the grid, and then emit
 * library_changed, so listeners are told once the grid is current. Picking a card emits
 * signature_chosen and closes the dialog.
 */
#include "views/signature_library_dialog.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"

namespace {

constexpr int kColumns = 3;

// A card that can be pressed as a whole. Presses its labels do not take arrive here and run
// on_press, while its buttons keep their own clicks.
class LibraryCard : public QFrame {
 public:
  std::function<void()> on_press;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // childAt gives the deepest widget under the pointer, so the walk climbs its parents up to the
    // card; a button found on the way means the press must not also pick the signature.
    for (QWidget* w = childAt(event->position().toPoint()); w && w != this; w = w->parentWidget())
      if (qobject_cast<QPushButton*>(w)) return QFrame::mousePressEvent(event);
    event->accept();
    if (on_press) on_press();
  }
};

}  // namespace

SignatureLibraryDialog::SignatureLibraryDialog(std::shared_ptr<SignatureLibrary> library, QWidget* parent)
    : QDialog(parent), library_(std::move(library)) {
  setWindowTitle(tr_(QStringLiteral("Signature Library")));
  setModal(true);
  resize(750, 550);
  setStyleSheet(QStringLiteral("QDialog { background: #f8fafc; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  auto* title = new QLabel(tr_(QStringLiteral("Signature Library")));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #0f172a;"));
  search_input = new QLineEdit;
  search_input->setFixedWidth(280);
  search_input->setPlaceholderText(QStringLiteral("🔍  ") + tr_(QStringLiteral("Search signature name...")));
  search_input->setStyleSheet(
      QStringLiteral("QLineEdit { background: white; border: 1px solid #e2e8f0; border-radius: 8px; "
                     "font-size: 14px; padding: 6px; }"
                     "QLineEdit:focus { border: 1px solid #3b82f6; }"));
  // setText emits textChanged too, so changing the search text from code filters the grid just as
  // typing does.
  connect(search_input, &QLineEdit::textChanged, this,
          [this](const QString& text) { platform::guarded("SIGNATURE", [&] { filter_signatures(text); }); });
  auto* add = new QPushButton(tr_(QStringLiteral("Add New Signature")) + QStringLiteral(" +"));
  add->setObjectName(QStringLiteral("addSignatureButton"));
  add->setMinimumHeight(38);
  add->setStyleSheet(
      QStringLiteral("QPushButton { background: #2563eb; color: white; font-size: 14px; font-weight: 600; "
                     "border-radius: 8px;"
                     " padding: 0 14px; } QPushButton:hover { background: #1d4ed8; } QPushButton:pressed { "
                     "background: #1e40af; }"));
  connect(add, &QPushButton::clicked, this,
          [this] { platform::guarded("SIGNATURE", [this] { add_new_signature(); }); });
  header->addWidget(title);
  header->addWidget(search_input);
  header->addStretch();
  header->addWidget(add);
  layout->addLayout(header);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the holder follow the width of the scroll area instead of keeping its own size hint.
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; }"
                     "QScrollBar::handle:vertical { background: #cbd5e1; border-radius: 4px; }"
                     "QScrollBar::handle:vertical:hover { background: #94a3b8; }"));
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("signatureGrid"));
  holder->setStyleSheet(QStringLiteral("QWidget#signatureGrid { background: #f8fafc; }"));
  // Filled from the top-right corner, as the window reads right to left.
  holder->setLayoutDirection(Qt::RightToLeft);
  grid = new QGridLayout(holder);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(16);
  grid->setContentsMargins(0, 8, 0, 8);
  grid->setAlignment(Qt::AlignTop);
  scroll->setWidget(holder);
  layout->addWidget(scroll, 1);
}

QString SignatureLibraryDialog::tr_(const QString& key) const { return translation_manager.translate(key); }

// Must run before cards or a message are placed, since both start again at row 0, column 0.
void SignatureLibraryDialog::clear_grid() {
  while (QLayoutItem* item = grid->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so the widget is disposed of separately, and
    // only once control is back in the event loop.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // A grid layout keeps its rows and their stretch after its items are gone. Without the reset,
  // the filler row of a short listing would still stretch when a longer listing puts cards in it.
  for (int r = 0; r < grid->rowCount(); ++r) grid->setRowStretch(r, 0);
}

void SignatureLibraryDialog::show_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("signatureLibraryMessage"));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 14px; margin: 40px;"));
  // Spans the three columns so that the text is centred in the whole grid, not in one card's cell.
  grid->addWidget(label, 0, 0, 1, kColumns);
}

// Places the cards row by row in the order of paths. The caller supplies the naming rule, because
// the full listing and the search results take their names from different library calls. At most
// the latest added path is lit, and only when highlight is set.
void SignatureLibraryDialog::add_cards(const QStringList& paths,
                                       const std::function<QString(const QString&)>& name_of,
                                       bool highlight) {
  int i = 0;
  for (const QString& path : paths) {
    const bool lit = highlight && !latest_added_path.isEmpty() && path == latest_added_path;
    grid->addWidget(create_signature_card(name_of(path), path, false, lit), i / kColumns, i % kColumns);
    ++i;
  }
  // Gives the spare height to the first row below the cards, so the card rows stay together at the
  // top. The division rounds up: 4 cards fill rows 0 and 1, and (4 + 2) / 3 = 2 is the empty row;
  // 3 cards give row 1.
  grid->setRowStretch((i + kColumns - 1) / kColumns, 1);
}

void SignatureLibraryDialog::load_signatures() {
  if (!library_) return;
  clear_grid();
  QStringList listing = library_->all_signatures();
  // Stored before the latest addition is moved to the front, so search results keep the library's
  // own order.
  _all_signatures = listing;
  // latest_added_path is not reset when its signature is deleted, so it counts only while the
  // library still lists it.
  if (!latest_added_path.isEmpty() && listing.contains(latest_added_path)) {
    listing.removeAll(latest_added_path);
    listing.prepend(latest_added_path);
  }
  if (listing.isEmpty()) {
    show_label(
        tr_(QStringLiteral("No saved signatures currently.\nClick 'Add New Signature' to get started.")));
    return;
  }
  add_cards(
      listing, [this](const QString& p) { return library_->display_name(p); },
      true);
  // A reload keeps an active search: the cards just placed are replaced by the matching ones, so a
  // signature added during a search shows only if its name matches.
  if (!search_input->text().trimmed().isEmpty()) filter_signatures(search_input->text());
}

// Matches any part of the name without regard to case or outer spaces: " Ann " becomes "ann" and
// finds "Joanna". A blank query keeps every path. The names are asked of the library on each call,
// but the list of paths is the one from the last load_signatures.
void SignatureLibraryDialog::filter_signatures(const QString& text) {
  if (!library_) return;
  const QString query = text.trimmed().toLower();
  clear_grid();
  const auto name_of = [this](const QString& path) {
    const QString original = library_->original_name(path);
    // With no original name, the file name up to its last dot stands in, so "scan.v2.png" is
    // searched and shown as "scan.v2".
    return original.isEmpty() ? QFileInfo(path).completeBaseName() : original;
  };
  QStringList kept;
  for (const QString& path : _all_signatures)
    if (query.isEmpty() || name_of(path).toLower().contains(query)) kept.append(path);
  if (kept.isEmpty()) {
    show_label(tr_(QStringLiteral("No image")));
    return;
  }
  add_cards(kept, name_of, false);
}

// Builds one card without a parent; adding it to the grid hands it to the grid's holder widget.
// The lambdas capture the path by value, as they outlive this call and the caller's reference.
QFrame* SignatureLibraryDialog::create_signature_card(const QString& name, const QString& path, bool,
                                                      bool highlighted) {
  auto* card = new LibraryCard;
  card->setObjectName(QStringLiteral("signatureLibraryCard"));
  card->setProperty("signaturePath", path);
  card->setProperty("highlighted", highlighted);
  // Three cards and two gaps take 3 * 190 + 2 * 16 = 602 pixels, which fits the 702 left between
  // the margins at the dialog's initial width of 750.
  card->setFixedSize(190, 168);
  card->setCursor(Qt::PointingHandCursor);
  card->setToolTip(tr_(QStringLiteral("Click to use this signature")));
  // The selectors name the card's object because QLabel is itself a QFrame; a plain QFrame rule
  // would also draw the border around the preview and the name.
  card->setStyleSheet(
      highlighted
          ? QStringLiteral(
                "QFrame#signatureLibraryCard { background: #dbeafe; border: 4px solid #2563eb; "
                "border-radius: 12px; }"
                "QFrame#signatureLibraryCard:hover { background: #bfdbfe; border: 4px solid #1d4ed8; }")
          : QStringLiteral(
                "QFrame#signatureLibraryCard { background: white; border: 1px solid #e2e8f0; border-radius: "
                "12px; }"
                "QFrame#signatureLibraryCard:hover { background: #f0f9ff; border: 1px solid #3b82f6; }"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);

  auto* preview = new QLabel;
  preview->setObjectName(QStringLiteral("signaturePreview"));
  preview->setFixedHeight(70);
  preview->setAlignment(Qt::AlignCenter);
  preview->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  if (!QFileInfo(path).isFile()) {
    preview->setText(tr_(QStringLiteral("No image")));
  } else {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Asks the decoder for a small picture so that a large scan is not held at full size. A 5000 x
    // 10 strip would scale to 170 x 0, so each side is kept at 1 or more. When the size cannot be
    // told beforehand, the picture is read in full and reduced below.
    if (size.isValid())
      reader.setScaledSize(size.scaled(QSize(170, 70), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull())
      preview->setText(tr_(QStringLiteral("Preview unavailable")));
    else
      preview->setPixmap(
          QPixmap::fromImage(image.scaled(170, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  layout->addWidget(preview);

  QString shown = name;
  if (shown.isEmpty())
    shown = path.isEmpty() ? tr_(QStringLiteral("Signature")) : QFileInfo(path).completeBaseName();
  auto* label = new QLabel(shown);
  label->setObjectName(QStringLiteral("signatureName"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setToolTip(tr_(QStringLiteral("Click to rename")));
  label->setStyleSheet(QStringLiteral(
      "font-size: 13px; font-weight: 600; color: #0f172a; border: none; background: transparent;"));
  layout->addWidget(label);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  auto* rename = new QPushButton(QStringLiteral("✏️ ") + tr_(QStringLiteral("Rename")));
  rename->setObjectName(QStringLiteral("renameButton"));
  rename->setStyleSheet(QStringLiteral(
      "QPushButton { color: #2563eb; font-size: 11px; border: none; background: transparent; }"));
  auto* remove = new QPushButton(QStringLiteral("🗑️ ") + tr_(QStringLiteral("Delete")));
  remove->setObjectName(QStringLiteral("deleteButton"));
  remove->setStyleSheet(QStringLiteral(
      "QPushButton { color: #dc2626; font-size: 11px; border: none; background: transparent; }"));
  // The grid is rebuilt by these, deleting the card: run after the click.
  connect(rename, &QPushButton::clicked, this, [this, path] {
    QMetaObject::invokeMethod(
        this, [this, path] { platform::guarded("SIGNATURE", [&] { rename_signature(path); }); },
        Qt::QueuedConnection);
  });
  connect(remove, &QPushButton::clicked, this, [this, path] {
    QMetaObject::invokeMethod(
        this, [this, path] { platform::guarded("SIGNATURE", [&] { delete_signature(path); }); },
        Qt::QueuedConnection);
  });
  buttons->addWidget(rename);
  buttons->addWidget(remove);
  layout->addLayout(buttons);

  // Queued like the buttons' actions, so the press handler has returned before the dialog closes.
  // With the dialog as context, a call still waiting is dropped if the dialog is destroyed.
  card->on_press = [this, path] {
    QMetaObject::invokeMethod(
        this, [this, path] { platform::guarded("SIGNATURE", [&] { select_signature(path); }); },
        Qt::QueuedConnection);
  };
  return card;
}

void SignatureLibraryDialog::refresh_menu() { emit library_changed(); }

void SignatureLibraryDialog::rename_signature(const QString& path) {
  if (path.isEmpty() || !library_) return;
  platform::TextRequest request;
  request.parent = this;
  request.title = tr_(QStringLiteral("Rename signature"));
  request.label = tr_(QStringLiteral("New signature name:"));
  request.text = library_->display_name(path);
  const std::optional<QString> name = platform::prompter().get_text(request);
  // No value means the prompt was cancelled, which is different from an empty name and passes
  // without a warning.
  if (!name) return;
  // Trimming serves this check only; the library is given the text as it was entered.
  if (name->trimmed().isEmpty()) {
    platform::prompter().warning(this, tr_(QStringLiteral("Warning")),
                                 tr_(QStringLiteral("Signature name cannot be empty")));
    return;
  }
  if (!library_->rename(path, *name)) {
    platform::prompter().warning(this, tr_(QStringLiteral("Warning")),
                                 tr_(QStringLiteral("Failed to rename signature")));
    return;
  }
  load_signatures();
  refresh_menu();
}

void SignatureLibraryDialog::delete_signature(const QString& path) {
  if (path.isEmpty() || !library_) return;
  // No is the default button, so confirming the prompt without choosing does not delete.
  const platform::StdButton answer = platform::prompter().question(
      this, tr_(QStringLiteral("Delete Signature")),
      tr_(QStringLiteral("Do you want to permanently delete this signature?")),
      platform::StdButton::Yes | platform::StdButton::No, platform::StdButton::No);
  if (answer != platform::StdButton::Yes) return;
  // If remove throws, the reload and the signal are skipped: the grid stays as it was and
  // listeners hear of no change.
  try {
    library_->remove(path);
    load_signatures();
    refresh_menu();
  } catch (const std::exception& e) {
    platform::prompter().critical(this, tr_(QStringLiteral("Error")), QString::fromUtf8(e.what()));
  }
}

void SignatureLibraryDialog::select_signature(const QString& path) {
  // Emitted before accept, so directly connected receivers have handled the path by the time the
  // dialog finishes.
  emit signature_chosen(path);
  accept();
}

void SignatureLibraryDialog::add_new_signature() {
  try {
    if (!library_) return;
    const QString path = library_->import_image();
    // An empty path means nothing was imported; the grid and the previous highlight stay as they
    // are.
    if (path.isEmpty()) return;
    // Set before the reload, which uses it to put the new card first and light it.
    latest_added_path = path;
    load_signatures();
    refresh_menu();
  } catch (const std::exception& e) {
    platform::prompter().critical(
        this, tr_(QStringLiteral("Error")),
        tr_(QStringLiteral("Failed to save signature:")) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
  }
}
