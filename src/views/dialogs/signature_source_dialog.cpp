/*
 * Offers the signature sources as clickable cards in a modal dialog. A left press on a card emits
 * its source key, which the dialog stores in selected_source before it accepts, so the choice is
 * ready when the dialog closes. Cancel rejects and leaves selected_source empty.
 */
#include "views/dialogs/signature_source_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "translations/translation_manager.h"

SourceOptionFrame::SourceOptionFrame(const QString& title, const QString& subtitle, QString source_,
                                     bool primary, QWidget* parent)
    : QFrame(parent), source(std::move(source_)) {
  // The style rules select by this object name. QLabel derives from QFrame, so a bare QFrame rule
  // would put the card's border around the labels inside it as well.
  setObjectName(QStringLiteral("sourceOption"));
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(
      primary
          ? QStringLiteral(
                "QFrame#sourceOption { background: white; border: 1.5px solid #3a5a78; border-radius: 12px; }"
                "QFrame#sourceOption:hover { background: #f1f5f9; border-color: #2c4a66; }")
          : QStringLiteral(
                "QFrame#sourceOption { background: white; border: 1px solid #e2e8f0; border-radius: 12px; }"
                "QFrame#sourceOption:hover { background: #f8fafc; border-color: #94a3b8; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(4);
  auto* t = new QLabel(title);
  t->setStyleSheet(QStringLiteral(
      "font-size: 13px; font-weight: 600; color: #0f172a; border: none; background: transparent;"));
  auto* s = new QLabel(subtitle);
  // Wrapping lets a long translated subtitle grow downwards instead of widening the dialog.
  s->setWordWrap(true);
  s->setStyleSheet(QStringLiteral("font-size: 11px; color: #64748b; border: none; background: transparent;"));
  layout->addWidget(t);
  layout->addWidget(s);
}

// The choice is made on press, not on release. The plain labels leave mouse presses unhandled, so
// a press on the text reaches the card too; other buttons keep the default frame behaviour.
void SourceOptionFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  event->accept();
  emit chosen(source);
}

SignatureSourceDialog::SignatureSourceDialog(QWidget* parent,
                                             std::function<QString(const QString&)> translate)
    : QDialog(parent) {
  // Used only while the constructor runs, so capturing translate by reference is enough and the
  // dialog does not store it. Without a translator the shared translation_manager is asked.
  const auto tr = [&](const char* key) {
    const QString k = QString::fromUtf8(key);
    return translate ? translate(k) : translation_manager.translate(k);
  };
  setWindowTitle(tr("Add Signature"));
  setModal(true);
  setMinimumWidth(420);
  // Without a parent to follow, the dialog is laid out right to left.
  setLayoutDirection(parent ? parent->layoutDirection() : Qt::RightToLeft);
  setStyleSheet(QStringLiteral("QDialog { background: #f8fafc; } QLabel { font-family: Tahoma, Arial; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(14);
  auto* heading = new QLabel(tr("How do you want to add the signature?"));
  heading->setWordWrap(true);
  heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: #0f172a;"));
  auto* hint = new QLabel(tr(
      "Capture with the PC webcam or a linked phone camera, draw digitally, or upload an existing image."));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("font-size: 12px; color: #64748b; margin-bottom: 4px;"));
  layout->addWidget(heading);
  layout->addWidget(hint);
  struct Option {
    const char* icon;
    const char* title;
    const char* subtitle;
    const char* source;
    bool primary;
  };
  // Titles and subtitles are translation keys, so changing the wording here also changes the key
  // that is looked up. The source strings are passed on untranslated, and primary affects only the
  // card's border and hover colours.
  const Option options[] = {
      {"📷", "Capture from camera", "Take a photo of the signature with the webcam or phone camera",
       SOURCE_CAMERA, true},
      {"✍️", "Draw signature", "Sign with the mouse, trackpad, or stylus", SOURCE_DRAW, false},
      {"📁", "Upload image from device", "Choose a saved signature photo (PNG, JPG, …)", SOURCE_FILE, false},
  };
  for (const Option& o : options) {
    auto* card = new SourceOptionFrame(QString::fromUtf8(o.icon) + QStringLiteral("  ") + tr(o.title),
                                       tr(o.subtitle), QString::fromLatin1(o.source), o.primary, this);
    connect(card, &SourceOptionFrame::chosen, this, [this](const QString& source) {
      // Stored before accept(), so code that reacts to the dialog's acceptance already finds the
      // chosen source.
      selected_source = source;
      accept();
    });
    layout->addWidget(card);
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(tr("Cancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(cancel);
  layout->addLayout(row);
}
