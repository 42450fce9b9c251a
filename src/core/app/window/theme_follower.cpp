#include "core/app/window/theme_follower.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include "core/settings/app_settings.h"
#include "core/settings/system_theme.h"
#include "core/settings/theme_manager.h"
#include "core/ui/text_only_dialog_buttons.h"
#include "platform/guarded.h"

ThemeFollower::ThemeFollower(AppSettings& settings, ThemeManager& theme, QObject* parent)
    : QObject(parent), settings_(settings), theme_(theme) {}

ThemeFollower* ThemeFollower::of(QObject* window) {
  return window ? window->findChild<ThemeFollower*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString ThemeFollower::preference() const {
  const QString value = settings_.theme;
  if (value == QLatin1String("light") || value == QLatin1String("dark")) return value;
  return QStringLiteral("system");
}

bool ThemeFollower::effective_is_dark() const {
  const QString chosen = preference();
  if (chosen == QLatin1String("dark")) return true;
  if (chosen == QLatin1String("light")) return false;
  return is_system_dark();
}

void ThemeFollower::apply_preference() { theme_.set_dark(effective_is_dark()); }

void ThemeFollower::on_system_changed(std::optional<bool> is_dark) {
  if (preference() != QLatin1String("system")) return;
  const bool target = is_dark ? *is_dark : effective_is_dark();
  // The same table again would only re-polish every widget.
  if (theme_.is_dark() == target) return;
  theme_.set_dark(target);
  emit table_changed();
}

void ThemeFollower::poll_if_needed() {
  if (preference() != QLatin1String("system")) return;
  on_system_changed(is_system_dark());
}

void ThemeFollower::start_following_system() {
  // Qt 6.4 signals no colour-scheme change: the desktop portal's late answers, the
  // theme-change event (the window passes it on) and this poll follow it.
  connect_system_theme_listener(
      this, [this](bool dark) { platform::guarded("THEME", [&] { on_system_changed(dark); }); });
  poll_ = new QTimer(this);
  poll_->setInterval(SYSTEM_THEME_POLL_MS);
  connect(poll_, &QTimer::timeout, this,
          [this] { platform::guarded("THEME", [this] { poll_if_needed(); }); });
  poll_->start();
}

void ThemeFollower::take_preference(const QString& preference, bool dark) {
  settings_.theme = preference;
  if (theme_.is_dark() == dark) return;
  theme_.set_dark(dark);
  emit table_changed();
}

bool ThemeFollower::toggle() {
  const bool dark = !theme_.is_dark();
  const QString chosen = dark ? QStringLiteral("dark") : QStringLiteral("light");
  // The preference is one setting and the application palette is shared: every
  // main window follows, or the others keep a light chrome on a dark palette and
  // write the old preference back when they save.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    ThemeFollower* other = of(widget);
    if (!other || other == this) continue;
    platform::guarded("THEME", [&] { other->take_preference(chosen, dark); });
  }
  settings_.touch(QStringLiteral("theme"));
  take_preference(chosen, dark);
  return dark;
}

void ThemeFollower::apply_application_palette() const {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  // In place already when the program started the window; a window built without it
  // (the tests) sets it here.
  use_text_only_dialog_buttons();
  const ThemeColors& colors = theme_.colors();
  const auto color = [&colors](const char* key, const char* fallback) {
    const QString value = colors.value(QString::fromLatin1(key));
    return QColor(value.isEmpty() ? QString::fromLatin1(fallback) : value);
  };
  QPalette palette;
  palette.setColor(QPalette::Window, color("background", "#eef1f5"));
  palette.setColor(QPalette::WindowText, color("text_primary", "#1a2332"));
  palette.setColor(QPalette::Base, color("surface", "#ffffff"));
  palette.setColor(QPalette::AlternateBase, color("background", "#eef1f5"));
  palette.setColor(QPalette::Text, color("text_primary", "#1a2332"));
  palette.setColor(QPalette::Button, color("surface", "#ffffff"));
  palette.setColor(QPalette::ButtonText, color("text_primary", "#1a2332"));
  palette.setColor(QPalette::Highlight, color("primary", "#1b4a6e"));
  palette.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#ffffff")));
  palette.setColor(QPalette::PlaceholderText, color("text_secondary", "#5a6a7a"));
  palette.setColor(QPalette::ToolTipBase, color("surface", "#ffffff"));
  palette.setColor(QPalette::ToolTipText, color("text_primary", "#1a2332"));
  // setColor fills every group: without this a greyed menu entry would look like the others.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, color("text_secondary", "#5a6a7a"));
  QApplication::setPalette(palette);
}
