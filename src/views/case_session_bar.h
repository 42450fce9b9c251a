#pragma once
// The strip of document tabs of one window. It draws the tabs it is given and
// turns clicks into signals; which tab is open, and what closing one means, is
// decided by the case tabs controller.
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>

#include "core/ui/look_protocol.h"

class QHBoxLayout;
class QMenu;
class QToolButton;
class ThemeManager;

struct CaseTabInfo {
  QString tab_id;
  QString title;
  std::optional<QString> workspace_id{};
  bool active = false;
  QString tooltip{};
  // A background tab's document holds edits not saved yet.
  bool unsaved = false;
};

// The tab strip: pans with the wheel or trackpad and by dragging anywhere on it.
class _HorizontalTabScroll : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int DRAG_THRESHOLD = 6;

  explicit _HorizontalTabScroll(QWidget* parent = nullptr);
  // Routes a widget's events through the strip's filter (tabs, titles, buttons).
  void watch(QWidget* widget);
  bool is_dragging() const { return dragging_; }

 signals:
  void scrolled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pan_by_wheel(QWheelEvent* event);
  bool press(QMouseEvent* event);
  bool move(QMouseEvent* event);
  bool release(QMouseEvent* event);

  bool pressed_ = false;
  bool dragging_ = false;
  int press_x_ = 0;
  int press_value_ = 0;
};

class CaseSessionBar : public QFrame, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  explicit CaseSessionBar(Translator translate, ThemeManager* theme_manager = nullptr,
                          QWidget* parent = nullptr);

  void set_tabs(const QList<CaseTabInfo>& tabs);
  // The window's language and theme walks reach the bar through these.
  void retranslate_ui() override { retranslate_ui(Translator()); }
  void retranslate_ui(Translator translate);
  void apply_theme(const ThemeColors& colors) override;

  const QList<CaseTabInfo>& tabs() const { return tabs_; }
  QWidget* tab_widget(const QString& tab_id) const { return tab_widgets_.value(tab_id); }

  QList<int> tab_scroll_offsets() const;

  _HorizontalTabScroll* scroll_area = nullptr;
  QWidget* tabs_host = nullptr;
  QToolButton* back_button = nullptr;
  QToolButton* forward_button = nullptr;
  QToolButton* add_button = nullptr;
  QMenu* add_menu = nullptr;

 signals:
  void tab_activated(const QString& tab_id);
  void tab_close_requested(const QString& tab_id);
  void open_case_requested();
  void open_case_here_requested();
  void open_case_new_window_requested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The two arrows' steps (public for the arrows' wiring and for tests).
  void _scroll_tabs_by_one(int direction);
  void _update_scroll_buttons();
  void _relayout_tabs_host_now();
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  QWidget* build_tab(const CaseTabInfo& tab);
  void relayout_tabs_host();
  void scroll_tab_into_view(const QString& tab_id);

  Translator translate_;
  ThemeManager* theme_manager_;
  QHBoxLayout* tabs_layout_ = nullptr;
  QAction* open_here_action_ = nullptr;
  QAction* open_new_window_action_ = nullptr;
  QList<CaseTabInfo> tabs_;
  QHash<QString, QWidget*> tab_widgets_;
};
