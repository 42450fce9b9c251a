/*
 * Draws the sign-in card and runs the ways in: email and password, Google in the browser, and the
 * website's registration and password recovery. A password attempt goes from handle_login through
 * a short delay to run_login, and its answer comes back through end_login_attempt to finish_login.
 * A Google attempt stores a request id, and a timer then asks for its status until it succeeds, is
 * refused as unknown, or is given up. Both routes create the session before they emit
 * login_success. They share one progress bar, while current_page and the stack's index must change
 * together because the Return key follows current_page.
 */
#include "views/login_view.h"

#include <QFile>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

#include "core/account/account_client.h"
#include "core/account/auth_service.h"
#include "core/account/session_manager.h"
#include "core/account/update_gate.h"
#include "core/account/version_service.h"
#include "core/settings/service_origin.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"

namespace {

// Put into the style sheet as the value of font-family, so it is a whole list with its own quotes
// and not one family name.
const char* const kFont = "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Arial";

// The captions are functions so that each call translates into the language of that moment.
// retranslate_ui uses them, and so does the code that puts a busy button back to rest.
QString login_caption() { return t(QStringLiteral("Login")); }
QString google_caption() { return t(QStringLiteral("Continue with Google")); }
QString register_caption() { return t(QStringLiteral("Open Registration Website")); }

}  // namespace

// The card's drop shadow, blurred once per card size and kept. Qt's shadow effect
// blurred the whole card again at each repaint inside it (every blink of a field's
// cursor), on its thread pool: dozens of wake-ups a second while the card waited.
class CardShadowEffect : public QGraphicsEffect {
 public:
  // Serves both as the shadow's blur radius and as the margin kept round the card.
  // boundingRectFor, shadow_of and the cut all count on the two being equal.
  static constexpr int kBlur = 30;
  static constexpr int kOffsetY = 10;
  // The card is both the effect's parent and the widget whose children draw() renders, so card_
  // must be the widget the effect is set on.
  explicit CardShadowEffect(QWidget* card) : QGraphicsEffect(card), card_(card) {}
  // Counts the times the shadow was built, not the repaints.
  int renders() const { return renders_; }

  // The area holds the card and its shifted, blurred shadow. A card of 480 by 480 at (0, 0) casts
  // a shadow box from (-30, -20) to (510, 520), so the result is 540 by 540. If this were smaller
  // than what draw() paints, the shadow's edge would be cut off or left behind.
  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.united(rect.translated(0, kOffsetY).adjusted(-kBlur, -kBlur, kBlur, kBlur));
  }

 protected:
  // Builds the shadow when there is none or the card's size has changed, paints the kept image,
  // then renders the live card over it. Size is the only key: a card that merely moves reuses the
  // image, since shadow_at_ is relative to its corner.
  void draw(QPainter* painter) override {
    const QRect card = sourceBoundingRect(Qt::DeviceCoordinates).toAlignedRect();
    if (shadow_.isNull() || shadow_for_ != card.size()) {
      QPoint at;
      const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
      // Returns before any kept value is changed, so the next repaint tries again.
      if (picture.isNull()) return;
      shadow_for_ = card.size();
      // The picture's corner seen from the card's corner. With the card at (100, 50) and the
      // picture at (70, 30) this is (-30, -20), and its negative, (30, 20), is where the card lies
      // inside the picture, which is what shadow_of needs.
      shadow_at_ = at - card.topLeft();
      shadow_ = shadow_of(picture, QRect(-shadow_at_, card.size()));
      ++renders_;
    }
    // The shadow's place was worked out in device coordinates, so the painter's own transform
    // would shift it a second time. It is put back before the card is rendered.
    const QTransform kept = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(card.topLeft() + shadow_at_, shadow_);
    painter->setWorldTransform(kept);
    // The card's own painters share this one, as they did when Qt's effect drew the
    // card into a picture: with no direction of its own, each text keeps its own
    // ("Forgot Password?" in a right-to-left window). Only the region being repainted
    // is drawn.
    painter->save();
    painter->setLayoutDirection(Qt::LayoutDirectionAuto);
    // DrawChildren alone leaves out the window background that render() adds by default, which
    // would be painted over the shadow behind the card.
    card_->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
  }

 private:
  // Qt's own drop shadow of the card's shape, alone, in the frame of the card's
  // picture (card: where the card lies in it). In a scene the shadow is cast far below the
  // card, so that the card does not cover it; the distance is even, so that the blur's
  // halving meets the same pixel pairs as at the card's own offset.
  static QImage shadow_of(const QPixmap& picture, const QRect& card) {
    // The card's rect is multiplied by the ratio because QPixmap::copy counts physical pixels. At
    // ratio 2 a card at (30, 20) of 480 by 500 is copied from (60, 40) as 960 by 1000, and setting
    // the ratio on the copy makes it 480 by 500 again in the scene.
    const qreal ratio = picture.devicePixelRatio();
    const QPoint card_at = card.topLeft();
    const QSize size = card.size();
    QPixmap shape = picture.copy(QRect(card_at * ratio, size * ratio));
    shape.setDevicePixelRatio(ratio);
    // Adding 1 and then halving and doubling in whole numbers rounds up to an even number. A
    // height of 500 gives 570, and 501 gives 572 instead of 571.
    const int far = (size.height() + 2 * kBlur + kOffsetY + 1) / 2 * 2;
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(shape);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(kBlur);
    shadow->setColor(QColor(0, 0, 0, 40));
    // For a height of 500 the shadow starts at 580. Its blur reaches up to 550, still clear of the
    // card, which ends at 500.
    shadow->setOffset(0, far + kOffsetY);
    item->setGraphicsEffect(shadow);
    // The scene draws only what meets the item's own bounds: render from the item down.
    const QRect whole(-kBlur, 0, size.width() + 2 * kBlur, far + kOffsetY + size.height() + kBlur);
    // A card of 480 by 500 needs 540 by 1110 logical units here. The image is made in physical
    // pixels and then given the ratio, so that painting on it goes on in logical units.
    QImage out(whole.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and the shadow is blended onto what is there.
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source and target have the same logical size, so the scene is neither stretched nor shrunk.
    scene.render(&p, QRectF(QPointF(0, 0), QSizeF(whole.size())), QRectF(whole));
    // The painter has to let go of the image before its pixels are copied.
    p.end();
    // Takes out the part that matches the card's picture, with the far distance removed. With the
    // card at (30, 20) and far at 570 the cut starts at (0, 550). The shadow's top at 580 then
    // lands at 30, which is the card's top plus kOffsetY.
    QImage cut = out.copy(QRect(QPoint(kBlur - card_at.x(), far - card_at.y()) * ratio, picture.size()));
    cut.setDevicePixelRatio(ratio);
    return cut;
  }

  QWidget* card_;
  QImage shadow_;
  // The card size, in device coordinates, that shadow_ was made for.
  QSize shadow_for_;
  // Offset from the card's corner to the corner of shadow_, negative where the shadow reaches out
  // to the left and above.
  QPoint shadow_at_;
  int renders_ = 0;
};

namespace {

// An error text that means the service no longer accepts this version.
bool is_update_required(const QString& text) {
  // The phrases are compared with the lowered text, so a phrase added here must be in lower case
  // or it can never match.
  const QString lower = text.toLower();
  return lower.contains(QLatin1String("app_update_required")) ||
         lower.contains(QLatin1String("no longer supported")) ||
         lower.contains(QLatin1String("method not allowed"));
}

// Turns an error into words for the user, and the first match wins: 403 from the login path, then
// 401, then a time-out. The first two are found in the text, the last by kind and status. A status
// of 504 gives the text about a silent server, while a 500 whose text holds neither number comes
// back unchanged.
QString mapped_login_error(const QString& text, platform::http::ErrorKind kind, int status) {
  // Status codes are read from the words, never from an address the text names: a
  // port such as :34017 holds "401".
  static const QRegularExpression address(QStringLiteral("https?://\\S+"));
  // Works on a copy, because the 403 test still needs the full text.
  QString words = text;
  words.remove(address);
  // The path is looked for in the full text, since removing the address from words takes its path
  // away too.
  if (words.contains(QLatin1String("403")) && text.contains(QLatin1String("/api/auth/login")))
    return t(QStringLiteral("Please Verify Your Email Before Logging In")) + QLatin1Char('\n') +
           t(QStringLiteral("Check Your Inbox For Verification Email"));
  if (words.contains(QLatin1String("401")))
    return t(QStringLiteral("Invalid Email Or Password")) + QLatin1Char('\n') +
           t(QStringLiteral("Please Try Again"));
  // No answer in time, here or at a gateway (408 and 504 are time-outs told by a server).
  using platform::http::ErrorKind;
  if (kind == ErrorKind::TimedOut || (kind == ErrorKind::Status && (status == 408 || status == 504)))
    return t(QStringLiteral("Server Not Responding")) + QLatin1Char('\n') +
           t(QStringLiteral("Please Check Your Internet Connection And Try Again"));
  return text;
}

// Falls back to the painted mark when the picture is not among the resources, so the button has an
// icon either way.
QIcon google_icon() {
  const QString resource = QStringLiteral(":/icons/google.png");
  if (QFile::exists(resource)) return QIcon(resource);
  return QIcon(LoginView::painted_google_mark());
}

}  // namespace

// Gives code outside this file the same mapping that finish_login uses.
QString LoginView::login_error_text(const QString& error, platform::http::ErrorKind kind, int status) {
  return mapped_login_error(error, kind, status);
}

// The object name is the selector for the field's rules in apply_styles. Both input fields share
// it, and changing it in one place only would lose their look.
ModernLineEdit::ModernLineEdit(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  setObjectName(QStringLiteral("modernInput"));
  setFixedHeight(45);
}

// The primary flag chooses the object name and with it a whole set of style rules. The fixed
// height sets both the minimum and the maximum, which a taller button has to undo.
ModernButton::ModernButton(const QString& text, bool primary, QWidget* parent) : QPushButton(text, parent) {
  setFixedHeight(45);
  setCursor(Qt::PointingHandCursor);
  setProperty("primary", primary);
  setObjectName(primary ? QStringLiteral("primaryButton") : QStringLiteral("secondaryButton"));
}

FlatButton::FlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setObjectName(QStringLiteral("flatButton"));
  setFlat(true);
}

// The timer gets its interval and its handler here but does not run until handle_google_login
// starts it.
LoginView::LoginView(QWidget* parent) : QWidget(parent) {
  current_page = 0;
  google_login_timer = new QTimer(this);
  google_login_timer->setInterval(GOOGLE_POLL_INTERVAL_MS);
  connect(google_login_timer, &QTimer::timeout, this, [this] { poll_google_status(); });
  build_ui();
  apply_styles();
}

// Each delay is read when its wait begins, so a new value does not alter a wait already under way.
// Even at 0 the next step runs from the event loop and not inside the caller.
void LoginView::set_login_delays(int before_login_ms, int before_success_ms) {
  before_login_ms_ = before_login_ms;
  before_success_ms_ = before_success_ms;
}

// Paints the mark as four arcs that close a ring, with a bar from its centre to its right edge.
// The spans 140, 90, 45 and 85 add up to 360 degrees, and each arc starts where the one before it
// ends.
QPixmap LoginView::painted_google_mark() {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(2, 2, 16, 16);
  // drawArc counts in sixteenths of a degree, from three o'clock and anticlockwise, hence the
  // factor. A start of 40 and a span of 140 are passed as 640 and 2240.
  auto arc = [&](const char* colour, int start, int span) {
    QPen pen{QColor(QLatin1String(colour))};
    pen.setWidth(3);
    p.setPen(pen);
    p.drawArc(circle, start * 16, span * 16);
  };
  arc("#4285F4", 40, 140);
  arc("#EA4335", 180, 90);
  arc("#FBBC05", 270, 45);
  arc("#34A853", 315, 85);
  QPen blue{QColor(QStringLiteral("#4285F4"))};
  blue.setWidth(3);
  p.setPen(blue);
  p.drawLine(QPointF(10, 10), QPointF(18, 10));
  // Painting must be finished before the pixmap is handed out.
  p.end();
  return pixmap;
}

// Builds both pages with most texts left empty and fills them at the end through retranslate_ui,
// which touches widgets of both pages. A widget that it uses must therefore be created before that
// call.
void LoginView::build_ui() {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_StyledBackground, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* background = new QWidget(this);
  background->setObjectName(QStringLiteral("backgroundWidget"));
  // A plain QWidget needs this attribute to paint the background its style sheet gives it.
  background->setAttribute(Qt::WA_StyledBackground, true);
  outer->addWidget(background);
  auto* bg_layout = new QVBoxLayout(background);
  bg_layout->setContentsMargins(40, 40, 40, 40);
  // This stretch and the one below the card share the spare height, which keeps the card in the
  // middle.
  bg_layout->addStretch();

  auto* card = new QFrame(background);
  card->setObjectName(QStringLiteral("cardContainer"));
  card->setMaximumWidth(480);
  card->setMinimumHeight(480);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // setGraphicsEffect hands the effect to the card, which deletes it. card_shadow_ is only a
  // pointer for reading the count and must not be deleted here.
  card_shadow_ = new CardShadowEffect(card);
  card->setGraphicsEffect(card_shadow_);
  bg_layout->addWidget(card, 0, Qt::AlignHCenter);
  bg_layout->addStretch();

  auto* card_layout = new QVBoxLayout(card);
  card_layout->setContentsMargins(0, 0, 0, 0);
  card_layout->setSpacing(0);
  auto* accent = new QFrame(card);
  accent->setObjectName(QStringLiteral("cardAccent"));
  accent->setFixedHeight(4);
  card_layout->addWidget(accent);
  auto* body = new QWidget(card);
  body->setObjectName(QStringLiteral("cardBody"));
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(40, 36, 40, 44);
  card_layout->addWidget(body);
  stack_ = new QStackedWidget(body);
  body_layout->addWidget(stack_);

  // Sign-in page.
  auto* login_page = new QWidget(stack_);
  login_page->setObjectName(QStringLiteral("loginPage"));
  auto* login = new QVBoxLayout(login_page);
  login->setSpacing(18);

  auto* brand = new QVBoxLayout();
  brand->setSpacing(6);
  brand->setContentsMargins(0, 0, 0, 8);
  auto* mark = new QLabel(QStringLiteral("TD"), login_page);
  mark->setObjectName(QStringLiteral("brandMark"));
  mark->setFixedSize(58, 58);
  mark->setAlignment(Qt::AlignCenter);
  brand->addWidget(mark, 0, Qt::AlignHCenter);
  auto* title = new QLabel(QStringLiteral("Tolvan Docs"), login_page);
  title->setObjectName(QStringLiteral("brandTitle"));
  title->setAlignment(Qt::AlignCenter);
  brand->addWidget(title);
  tagline_ = new QLabel(login_page);
  tagline_->setObjectName(QStringLiteral("brandTagline"));
  tagline_->setAlignment(Qt::AlignCenter);
  brand->addWidget(tagline_);
  login->addLayout(brand);

  section_title_ = new QLabel(login_page);
  section_title_->setObjectName(QStringLiteral("sectionTitle"));
  section_title_->setAlignment(Qt::AlignCenter);
  login->addWidget(section_title_);
  origin_label_ = new QLabel(login_page);
  origin_label_->setObjectName(QStringLiteral("serviceOrigin"));
  origin_label_->setAlignment(Qt::AlignCenter);
  origin_label_->setWordWrap(true);
  // The label shows an address that comes from a setting, so it is shown letter by letter and
  // never read as markup.
  origin_label_->setTextFormat(Qt::PlainText);
  origin_label_->hide();
  login->addWidget(origin_label_);

  email_input_ = new ModernLineEdit(QString(), login_page);
  login->addWidget(email_input_);
  password_input_ = new ModernLineEdit(QString(), login_page);
  password_input_->setEchoMode(QLineEdit::Password);
  login->addWidget(password_input_);
  login_button_ = new ModernButton(QString(), true, login_page);
  connect(login_button_, &QPushButton::clicked, this, [this] { handle_login(); });
  login->addWidget(login_button_);

  auto* divider = new QHBoxLayout();
  divider->setContentsMargins(0, 4, 0, 4);
  divider->setSpacing(12);
  // Makes one of the two lines beside the word. Both are added with the same stretch, so the word
  // stays centred whatever its length in a language.
  auto line = [&] {
    auto* l = new QFrame(login_page);
    l->setObjectName(QStringLiteral("orDividerLine"));
    l->setFrameShape(QFrame::NoFrame);
    l->setFixedHeight(1);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return l;
  };
  divider->addWidget(line(), 1);
  or_label_ = new QLabel(login_page);
  or_label_->setObjectName(QStringLiteral("orLabel"));
  or_label_->setAlignment(Qt::AlignCenter);
  divider->addWidget(or_label_);
  divider->addWidget(line(), 1);
  login->addLayout(divider);

  google_button_ = new ModernButton(QString(), false, login_page);
  // Replaces the name that ModernButton gave, so the rules for googleButton apply in place of
  // those for secondaryButton.
  google_button_->setObjectName(QStringLiteral("googleButton"));
  google_button_->setIcon(google_icon());
  google_button_->setIconSize(QSize(22, 22));
  // ModernButton fixed the height at 45. Both limits have to be changed for the button to stand at
  // 52 or grow further.
  google_button_->setMinimumHeight(52);
  google_button_->setMaximumHeight(QWIDGETSIZE_MAX);
  // Keeps the icon to the left of the caption in a right-to-left window too.
  google_button_->setLayoutDirection(Qt::LeftToRight);
  connect(google_button_, &QPushButton::clicked, this, [this] { handle_google_login(); });
  login->addWidget(google_button_);

  // One bar serves the password attempt and the start of a Google sign-in. At rest it is hidden
  // with the range 0 to 100, and set_busy changes both.
  progress_ = new QProgressBar(login_page);
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setFixedHeight(6);
  progress_->hide();
  login->addWidget(progress_);

  login->addStretch();
  auto* footer = new QHBoxLayout();
  footer->setSpacing(10);
  footer->setContentsMargins(0, 10, 0, 0);
  to_register_button_ = new FlatButton(QString(), login_page);
  connect(to_register_button_, &QPushButton::clicked, this, [this] { show_register_page(); });
  footer->addWidget(to_register_button_);
  footer->addStretch();
  forgot_button_ = new FlatButton(QString(), login_page);
  connect(forgot_button_, &QPushButton::clicked, this, [this] { handle_forgot_password(); });
  footer->addWidget(forgot_button_);
  login->addLayout(footer);
  // Added first, so it has index 0, the value current_page holds for sign-in.
  stack_->addWidget(login_page);

  // Registration page.
  auto* register_page = new QWidget(stack_);
  register_page->setObjectName(QStringLiteral("registerPage"));
  auto* reg = new QVBoxLayout(register_page);
  reg->setSpacing(20);
  auto* back_row = new QHBoxLayout();
  back_button_ = new FlatButton(QString(), register_page);
  connect(back_button_, &QPushButton::clicked, this, [this] { show_login_page(); });
  back_row->addWidget(back_button_);
  back_row->addStretch();
  reg->addLayout(back_row);
  register_title_ = new QLabel(register_page);
  register_title_->setObjectName(QStringLiteral("mainTitle"));
  register_title_->setAlignment(Qt::AlignCenter);
  register_title_->setWordWrap(true);
  reg->addWidget(register_title_);
  register_button_ = new ModernButton(QString(), true, register_page);
  connect(register_button_, &QPushButton::clicked, this, [this] { handle_register(); });
  reg->addWidget(register_button_);
  have_account_button_ = new FlatButton(QString(), register_page);
  connect(have_account_button_, &QPushButton::clicked, this, [this] { show_login_page(); });
  reg->addWidget(have_account_button_);
  reg->addStretch();
  // Gets index 1, which show_register_page and the Return key rely on.
  stack_->addWidget(register_page);

  stack_->setCurrentIndex(0);
  login_button_->setText(login_caption());
  google_button_->setText(google_caption());
  register_button_->setText(register_caption());
  retranslate_ui();
}

void LoginView::apply_styles() {
  // Fills %1 in the sheet below. A percent sign followed by a digit anywhere else in that sheet
  // would be taken for a place marker as well.
  const QString font = QString::fromLatin1(kFont);
  // The window fills whatever lies under it with its theme's background: the card's
  // inner widgets and labels are see-through, so its texts stand on the white card.
  setStyleSheet(QStringLiteral(R"(
QWidget { font-family: %1; }
#cardBody, #cardBody QStackedWidget, #loginPage, #registerPage, QLabel { background: transparent; }
#backgroundWidget { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #eef4f9, stop:0.5 #f4f7fb, stop:1 #e8eef5); }
#cardContainer { background: white; border-radius: 20px; border: 1px solid rgba(44, 95, 138, 0.12); }
#cardAccent { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2c5f8a, stop:1 #4a8bc2);
  border-top-left-radius: 20px; border-top-right-radius: 20px; }
#brandMark { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2c5f8a, stop:1 #1e4466); border-radius: 16px;
  color: white; font-size: 22px; font-weight: 700; letter-spacing: 1px; }
#brandTitle { font-size: 26px; font-weight: 700; color: #1a2f42; letter-spacing: 0.5px; }
#brandTagline { font-size: 13px; color: #6b7c8f; margin-bottom: 4px; }
#sectionTitle { font-size: 15px; font-weight: 600; color: #2c5f8a; margin-bottom: 2px; }
#serviceOrigin { font-size: 12px; font-weight: 600; color: #b45309; }
#mainTitle { font-size: 22px; font-weight: 700; color: #1a2f42; margin-top: 12px; }
#orLabel { font-size: 12px; font-weight: 500; color: #94a3b8; padding: 0 4px; }
#orDividerLine { background: #e2e8f0; }
#modernInput { background: rgba(255, 255, 255, 0.95); border: 2px solid #e0e0e0; border-radius: 10px;
  padding: 0 15px; font-size: 14px; color: #2c3e50; }
#modernInput:focus { border: 2px solid #2c5f8a; background: white; }
#modernInput:hover:!focus { border: 2px solid #bdc3c7; background: white; }
#primaryButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2c5f8a, stop:1 #1e4466); border: none;
  border-radius: 10px; color: white; font-size: 15px; font-weight: bold; padding: 0 20px; }
#primaryButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1e4466, stop:1 #163552); }
#primaryButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #163552, stop:1 #122a42); }
#primaryButton:disabled { background: #bdc3c7; }
#secondaryButton { background: transparent; border: 2px solid #2c5f8a; border-radius: 10px; color: #2c5f8a;
  font-size: 14px; font-weight: 500; padding: 0 20px; }
#secondaryButton:hover { background: rgba(44, 95, 138, 0.08); border-color: #1e4466; color: #1e4466; }
#secondaryButton:pressed { background: rgba(44, 95, 138, 0.14); }
#googleButton { background: white; border: 1px solid #d0d7de; border-radius: 12px; color: #1f2937; font-size: 14px;
  font-weight: 600; padding: 0 18px; text-align: left; }
#googleButton:hover { background: #f8fafc; border-color: #b8c2cc; }
#googleButton:pressed { background: #eef2f7; }
#googleButton:disabled { background: #f3f4f6; color: #9ca3af; border-color: #e5e7eb; }
#flatButton { background: transparent; border: none; color: #7f8c8d; font-size: 13px; padding: 8px 15px; border-radius: 6px; }
#flatButton:hover { color: #2c5f8a; background: rgba(44, 95, 138, 0.06); }
#flatButton:pressed { background: rgba(44, 95, 138, 0.12); }
QProgressBar { border: none; border-radius: 3px; background: #e5e7eb; margin-top: 6px; }
QProgressBar::chunk { border-radius: 3px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4285F4, stop:1 #34A853); }
)")
                    .arg(font));
}

// Stays the same over repaints while the card keeps its size, which shows that the kept shadow is
// in use.
int LoginView::card_shadow_renders() const { return card_shadow_->renders(); }

void LoginView::paintEvent(QPaintEvent* event) {
  // Lets the style sheet paint this widget's own background.
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  QWidget::paintEvent(event);
}

// Can be called again at any time: it sets texts and placeholders in place and leaves what the
// user has typed alone. It also reads the service's address anew, so the notice about another
// service follows a change of it.
void LoginView::retranslate_ui() {
  tagline_->setText(t(QStringLiteral("Login tagline")));
  section_title_->setText(t(QStringLiteral("Login To Your Account")));
  // A service other than the built-in one (set by a variable or a .env file) is named,
  // so that a password is never sent somewhere the user did not see.
  const QString origin = AccountClient::base_url();
  // The two are compared letter by letter, so an address that differs only by a closing slash
  // counts as another service and is shown.
  const bool other = origin != QLatin1String(DEFAULT_CORE_ORIGIN);
  origin_label_->setText(
      other ? t(QStringLiteral("Signing in to {origin}")).replace(QLatin1String("{origin}"), origin)
            : QString());
  origin_label_->setVisible(other);
  email_input_->setPlaceholderText(t(QStringLiteral("Email")));
  password_input_->setPlaceholderText(t(QStringLiteral("Password")));
  or_label_->setText(t(QStringLiteral("or")));
  to_register_button_->setText(t(QStringLiteral("Create Account")));
  forgot_button_->setText(t(QStringLiteral("Forgot Password?")));
  back_button_->setText(t(QStringLiteral("Back")));
  register_title_->setText(t(QStringLiteral("Create Your Account On The Web")));
  have_account_button_->setText(t(QStringLiteral("Already Have An Account Login")));
  // A running attempt keeps its busy caption.
  if (login_button_->isEnabled()) login_button_->setText(login_caption());
  // As with the login button, being enabled is the sign that no attempt is running, so set_busy
  // must disable a button and not merely change its text.
  if (google_button_->isEnabled()) google_button_->setText(google_caption());
  if (register_button_->isEnabled()) register_button_->setText(register_caption());
}

void LoginView::show_register_page() {
  current_page = 1;
  stack_->setCurrentIndex(1);
}

// Empties both fields, so coming back from the registration page never shows an earlier password.
// A password attempt already started is not affected, because it carries its own copies.
void LoginView::show_login_page() {
  current_page = 0;
  stack_->setCurrentIndex(0);
  email_input_->clear();
  password_input_->clear();
}

// Return pressed in a field arrives here because QLineEdit passes the key on to its parent.
// Key_Enter is the one on the number pad. The page on show decides which action it starts.
void LoginView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (current_page == 0)
      handle_login();
    else
      handle_register();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A range from 0 to 0 makes Qt show a moving bar with no known end. Each caller must undo this:
// end_login_attempt does it for the password, and the end of handle_google_login for Google.
void LoginView::set_busy(QPushButton* button, const QString& busy_text) {
  button->setEnabled(false);
  button->setText(busy_text);
  progress_->setRange(0, 0);
  progress_->show();
}

// Checks the fields first and marks the attempt as running only when they pass, so a refused input
// leaves nothing to undo.
void LoginView::handle_login() {
  // Return pressed again while an attempt runs would start a second one.
  if (login_running_) return;
  // Spaces round the email are dropped, but the password is taken exactly as typed, since a space
  // may belong to it.
  const QString email = email_input_->text().trimmed();
  const QString password = password_input_->text();
  if (email.isEmpty() || password.isEmpty()) {
    platform::prompter().warning(this, t(QStringLiteral("Missing Fields")),
                                 t(QStringLiteral("Please Fill All Required Fields")));
    return;
  }
  // Only a rough check for the two characters anywhere in the text: x@y is refused for want of a
  // dot, while x.y@z passes. The service decides the rest.
  if (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.'))) {
    platform::prompter().warning(this, t(QStringLiteral("Invalid Email")),
                                 t(QStringLiteral("Please Enter A Valid Email Address")));
    return;
  }
  // Set before the delay and not in run_login, so that Return pressed during the delay is already
  // turned away.
  login_running_ = true;
  set_busy(login_button_, t(QStringLiteral("Logging In...")));
  // The values are copied, so typing during the delay does not change what is sent. With this view
  // as the timer's context, the call is dropped if the view is destroyed first.
  QTimer::singleShot(before_login_ms_, this, [this, email, password] { run_login(email, password); });
}

// The request goes out without holding the window: what the user types while it
// waits stays in its field.
void LoginView::run_login(const QString& email, const QString& password) {
  AuthService::login_async(email, password, this, [this](const AuthService::LoginOutcome& outcome) {
    // The form goes back to rest before the outcome is handled, so an error box opens over a card
    // that can already be used again.
    end_login_attempt();
    platform::guarded("LOGIN", [&] { finish_login(outcome); });
  });
}

// An outcome without an error is a success. The session is created before the delay and the
// signal, so whoever receives login_success can count on it being there.
void LoginView::finish_login(const AuthService::LoginOutcome& outcome) {
  if (!outcome.error) {
    SessionManager::create_session(outcome.session);
    QTimer::singleShot(before_success_ms_, this,
                       [this, answer = outcome.session] { emit login_success(answer); });
    return;
  }
  // Throwing the stored error again brings back its real type, which the dynamic_cast and the
  // lookups of kind and status need. Something that is not a std::exception passes through to the
  // guarded call in run_login.
  try {
    std::rethrow_exception(outcome.error);
  } catch (const std::exception& e) {
    const QString text = error_text(e);
    // The refusal's kind counts too: a service message of its own need not
    // contain any of the phrases.
    if (is_update_required(text) || dynamic_cast<const UpdateRequiredError*>(&e)) {
      show_update_required(text);
      return;
    }
    platform::prompter().critical(
        this, t(QStringLiteral("Login Failed")),
        mapped_login_error(text, platform::http::kind_of(e), platform::http::status_of(e)) +
            QStringLiteral("\n\n") +
            t(QStringLiteral("Please try again. If the problem persists, contact support.")));
  }
}

// Undoes set_busy and clears the running mark, for success and failure alike. Without it every
// later attempt would be turned away by handle_login.
void LoginView::end_login_attempt() {
  login_running_ = false;
  login_button_->setEnabled(true);
  login_button_->setText(login_caption());
  progress_->hide();
  progress_->setRange(0, 100);
  progress_->reset();
}

// Takes the first line of the error that starts with http, once trimmed, as the download address
// and shows the dialog at once. If no line does, it asks for the version policy and shows the
// dialog when the answer comes.
void LoginView::show_update_required(const QString& error_text) {
  QString download;
  for (const QString& line : error_text.split(QLatin1Char('\n'))) {
    if (line.trimmed().startsWith(QLatin1String("http"))) {
      download = line.trimmed();
      break;
    }
  }
  // Captured by copy in the later callback, since this method has returned by then. The dialog's
  // message comes from AccountClient, not from the error, and the address key is left out when
  // there is none.
  auto show = [this](const QString& address) {
    QJsonObject gate{{"blocked", true}, {"message", AccountClient::update_required_text()}};
    if (!address.isEmpty()) gate.insert(QStringLiteral("download_url"), address);
    UpdateGate::show_blocked_dialog(this, gate);
  };
  if (!download.isEmpty()) {
    show(download);
    return;
  }
  VersionService::check_version_policy_async(
      std::nullopt, true, this, [show](const std::optional<QJsonObject>& policy) {
        // A policy without the field gives an empty address, so the dialog gets none. The general
        // downloads address is used only when there is no policy at all.
        const QString address = policy ? policy->value(QStringLiteral("download_url")).toString()
                                       : AuthService::downloads_url().toString();
        platform::guarded("LOGIN", [&] { show(address); });
      });
}

// Starts the sign-in and leaves the waiting to the timer. The button is busy only during the
// start, so the user can begin again while an earlier sign-in is still awaited.
void LoginView::handle_google_login() {
  set_busy(google_button_, t(QStringLiteral("Opening Google Login...")));
  try {
    const QJsonObject started = AuthService::login_with_google();
    // A missing id reads as an empty string and is stored as no id, and without an id
    // poll_google_status returns at once.
    const QString request_id = started.value(QStringLiteral("requestId")).toString();
    // A new start replaces any sign-in awaited before.
    google_request_id = request_id.isEmpty() ? std::nullopt : std::optional<QString>(request_id);
    if (google_request_id) {
      // Monotonic time, so setting the computer's clock neither shortens nor lengthens the limit.
      // Each new start counts from the beginning.
      poll_started_ms_ = platform::current_clock().monotonic_ms();
      google_login_timer->start(GOOGLE_POLL_INTERVAL_MS);
    }
    platform::prompter().information(this, t(QStringLiteral("Continue On Website")),
                                     QStringLiteral("Continue with Google in your browser."));
  } catch (const std::exception& e) {
    // If the start itself throws, the id and timer of an earlier sign-in are untouched and its
    // polling goes on.
    platform::prompter().critical(this, t(QStringLiteral("Unable To Open Website")), error_text(e));
  }
  google_button_->setEnabled(true);
  google_button_->setText(google_caption());
  progress_->hide();
  progress_->setRange(0, 100);
  progress_->reset();
}

// Both tests are needed: a start that brought no id clears the stored one but leaves a running
// timer ticking.
bool LoginView::is_polling() const { return google_request_id.has_value() && google_login_timer->isActive(); }

// Clearing the id also cancels a request on its way, because its answer no longer matches and is
// dropped.
void LoginView::stop_google_polling() {
  google_login_timer->stop();
  google_request_id.reset();
}

// Runs at each tick of the timer and sends at most one request at a time. A sign-in is awaited
// until success, the time limit, a hidden card, or an answer that the request is unknown.
void LoginView::poll_google_status() {
  if (!google_request_id) return;
  // Nobody waits on a card that is no longer shown, and a browser sign-in is not
  // left open for ever.
  if (!isVisible() || platform::current_clock().monotonic_ms() - poll_started_ms_ >= GOOGLE_POLL_LIMIT_MS) {
    stop_google_polling();
    return;
  }
  // A tick that comes while an answer is outstanding is skipped, so a slow service does not gather
  // a queue of requests.
  if (poll_in_flight_) return;
  poll_in_flight_ = true;
  // The answer is compared with this copy, since the stored id may have been replaced by the time
  // it comes.
  const QString request_id = *google_request_id;
  AuthService::get_google_login_status_async(
      request_id, this, [this, request_id](const AuthService::StatusPoll& poll) {
        // Cleared before any return below. Left set, it would make every later tick stop at the
        // check above.
        poll_in_flight_ = false;
        if (google_request_id != request_id) return;  // replaced or stopped meanwhile
        if (!poll.ok) {
          // Neither the address nor the request id is printed.
          platform::log("GOOGLE_LOGIN_STATUS_ERROR",
                        poll.status_code ? QString::number(poll.status_code) : poll.error_kind);
          // The service no longer knows the request: asking again cannot succeed.
          if (poll.status_code == 404 || poll.status_code == 410) stop_google_polling();
          // After any other failure the timer keeps running, so a brief loss of the network only
          // costs one tick.
          return;
        }
        // Only a JSON true counts. A missing field or the text "true" means the user has not
        // finished, and the next tick asks again.
        const QJsonValue success = poll.record.value(QStringLiteral("success"));
        if (!(success.isBool() && success.toBool())) return;
        // Stopped before the session is created, so no further tick can ask about a sign-in that
        // is already answered.
        stop_google_polling();
        try {
          SessionManager::create_session(poll.record);
        } catch (const std::exception& e) {
          platform::prompter().critical(this, t(QStringLiteral("Login Failed")), error_text(e));
          // Removes whatever a failed creation may have stored, and login_success is not emitted.
          platform::guarded("LOGIN", [] { SessionManager::clear_session(); });
          return;
        }
        emit login_success(poll.record);
      });
}

// Does not use set_busy, because the progress bar lies on the sign-in page and could not be seen
// here. The button is put back after success and failure alike.
void LoginView::handle_register() {
  register_button_->setEnabled(false);
  register_button_->setText(t(QStringLiteral("Opening Website...")));
  try {
    AuthService::register_account();
    platform::prompter().information(this, t(QStringLiteral("Continue On Website")),
                                     t(QStringLiteral("Browser Opened For Registration")));
  } catch (const std::exception& e) {
    platform::prompter().critical(this, t(QStringLiteral("Unable To Open Website")), error_text(e));
  }
  register_button_->setEnabled(true);
  register_button_->setText(register_caption());
}

// Changes no button and no page, so after a failure there is nothing to restore and the message is
// enough.
void LoginView::handle_forgot_password() {
  try {
    AuthService::open_in_browser(AuthService::forgot_password_url());
    platform::prompter().information(this, t(QStringLiteral("Continue On Website")),
                                     t(QStringLiteral("Password Recovery Opened In Browser")));
  } catch (const std::exception& e) {
    platform::prompter().critical(this, t(QStringLiteral("Unable To Open Website")), error_text(e));
  }
}
