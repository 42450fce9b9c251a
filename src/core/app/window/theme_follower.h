#pragma once
// The window's theme: the preference its settings hold ("system", "light" or
// "dark"), the table that preference picks, following the desktop's appearance
// while it is "system", and the application palette made from the table. A new
// table is announced; the window re-styles its chrome from it.
#include <QObject>
#include <QString>
#include <optional>

class AppSettings;
class QTimer;
class ThemeManager;

class ThemeFollower : public QObject {
  Q_OBJECT

 public:
  static constexpr int SYSTEM_THEME_POLL_MS = 2000;

  // settings and theme are the window's and outlive the follower.
  ThemeFollower(AppSettings& settings, ThemeManager& theme, QObject* parent = nullptr);
  // The follower of a window (null for a window without one).
  static ThemeFollower* of(QObject* window);

  // "system", "light" or "dark"; any other stored value counts as "system".
  QString preference() const;
  bool effective_is_dark() const;
  // Sets the table the preference picks, quietly: the window is being built.
  void apply_preference();
  // The desktop's late answers, and a poll: Qt 6.4 signals no colour-scheme change.
  void start_following_system();
  // Follows the system while the preference is "system"; no flag: detect afresh.
  void on_system_changed(std::optional<bool> is_dark = std::nullopt);
  void poll_if_needed();
  // The poll's timer (null until the window follows the system).
  QTimer* poll_timer() const { return poll_; }

  // Fixes the preference to the other table in every window (this one last, so the
  // palette is its own) and marks it changed in this window's record; the caller
  // saves. True when the table is now dark.
  bool toggle();

  // The application palette from the current table; dialog buttons show their text alone.
  void apply_application_palette() const;

 signals:
  // The table changed: the window re-styles its chrome and the theme toggle.
  void table_changed();

 private:
  // The preference as another window fixed it; the table follows it when it differs.
  void take_preference(const QString& preference, bool dark);

  AppSettings& settings_;
  ThemeManager& theme_;
  QTimer* poll_ = nullptr;
};
