/*
 * Keeps the list of open main windows and uses it to switch between them, find the one that holds
 * a file, and place and fill new ones. The list holds guarded pointers in order of registration,
 * hidden windows included, and that order decides cycling and the fallback choices. A new window
 * is made, joined to the registry, placed beside an anchor window, and then shown and given its
 * document; a case folder has to be accepted before its window shows. Calls into a window mostly
 * run inside a guard, and the other windows' switchers are refreshed after a change.
 */
#include "controllers/window/window_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/case_document_events.h"
#include "controllers/window/document_window.h"
#include "core/ui/display_text.h"
#include "platform/format_rules.h"
#include "platform/guarded.h"
#include "utils/document_converter.h"

namespace {

// The path made absolute and normalised, links left as they are.
QString normalised(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// An empty range keeps its lower bound.
int clamp_low_first(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }

}  // namespace

WindowManager::WindowManager() {
  available_geometry = [](QWidget* window, QWidget* anchor) -> std::optional<QRect> {
    // The new window's own screen comes first, then the anchor's, then the primary one. Without a
    // screen the result is empty, and cascade_position then applies no limits.
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen && anchor) screen = anchor->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
  };
}

// ---------------------------------------------------------------- registry

void WindowManager::register_window(QWidget* window) {
  if (!window) return;
  // Entries of destroyed windows are dropped first. A window already known returns before the
  // connect below, so registering it twice neither lists it twice nor refreshes the switchers
  // twice.
  _windows.removeAll(QPointer<QWidget>());
  for (const QPointer<QWidget>& known : std::as_const(_windows))
    if (known == window) return;
  _windows.append(window);
  // A destroyed window leaves the registry on its own (the guard turns null);
  // the others' switchers stop offering it.
  connect(window, &QObject::destroyed, this, [this] { refresh_window_switchers(); });
}

void WindowManager::unregister_window(QWidget* window) {
  // Runs from the end, so a removal doesn't shift the entries still to be checked. A null window
  // clears out just the entries whose window is gone.
  for (qsizetype i = _windows.size() - 1; i >= 0; --i)
    if (!_windows[i] || _windows[i] == window) _windows.removeAt(i);
}

// A fresh list of the live windows in registration order, hidden ones included; callers can loop
// over it while the registry itself changes.
QList<QWidget*> WindowManager::windows() const {
  QList<QWidget*> all;
  for (const QPointer<QWidget>& w : _windows)
    if (w) all.append(w.data());
  return all;
}

QList<QWidget*> WindowManager::visible_windows() const {
  QList<QWidget*> shown;
  for (QWidget* w : windows())
    if (w->isVisible()) shown.append(w);
  return shown;
}

// A cast across to an interface QWidget knows nothing of: the result is null for a null pointer
// and for a widget that isn't a main window, so callers check it.
DocumentWindow* WindowManager::document_window(QWidget* window) {
  return dynamic_cast<DocumentWindow*>(window);
}

QString WindowManager::window_summary(QWidget* window, Qt::LayoutDirection direction) {
  if (!window) return QStringLiteral("Tolvan Docs");
  // What the window holds comes first, then its title, then a fixed name, so the switcher text is
  // never empty.
  const QString content = window_content_summary(window, direction);
  if (!content.isEmpty()) return content;
  const QString title = window->windowTitle();
  return title.isEmpty() ? QStringLiteral("Tolvan Docs") : title;
}

QString WindowManager::window_content_summary(QWidget* window, Qt::LayoutDirection direction) {
  QString case_name;
  QString document;
  if (DocumentWindow* app = document_window(window)) {
    case_name = app->context_case_name();
    platform::guarded("WINDOW", [&] {
      const PDFController* ctl = app->live_pdf_controller();
      if (ctl && ctl->has_document()) {
        const QString path =
            ctl->file_path();
        if (!path.isEmpty()) document = QFileInfo(path).fileName();
      }
    });
  }
  // Each name is isolated by itself before the two are joined, so that in a right-to-left layout
  // the letters of one don't reorder the other or the dash.
  if (direction == Qt::RightToLeft) {
    if (!case_name.isEmpty()) case_name = ui_text::isolate_name(case_name);
    if (!document.isEmpty()) document = ui_text::isolate_name(document);
  }
  // Case "Lease" with document a.pdf gives "Lease — a.pdf"; with one of them missing the other
  // stands alone, and with neither the result is empty.
  if (!case_name.isEmpty() && !document.isEmpty()) return case_name + QStringLiteral(" — ") + document;
  if (!case_name.isEmpty()) return case_name;
  return document;
}

// ---------------------------------------------------------------- cycling and activation

int WindowManager::cycle_index(int count, int current_index, bool forward) {
  // With fewer than two windows there is nowhere to go, hence -1. An index out of range counts as
  // 0. The floored remainder wraps both ways: of three windows, back from 0 is -1, which becomes
  // 2, and forward from 2 is 3, which becomes 0.
  if (count < 2) return -1;
  const int from = current_index >= 0 && current_index < count ? current_index : 0;
  return int(platform::floor_mod(int64_t(from + (forward ? 1 : -1)), int64_t(count)));
}

QWidget* WindowManager::cycle_window(QWidget* current, bool forward) {
  const QList<QWidget*> shown = visible_windows();
  // A current window that is hidden or unknown has index -1, so the cycle starts from the first
  // visible one.
  const int target = cycle_index(int(shown.size()), int(shown.indexOf(current)), forward);
  if (target < 0) return nullptr;
  activate_window(shown[target]);
  return shown[target];
}

void WindowManager::activate_window(QWidget* window) {
  if (!window) return;
  platform::guarded("WINDOW", [&] {
    if (window->isHidden()) window->show();
  });
  platform::guarded("WINDOW", [&] {
    window->raise();
    window->activateWindow();
  });
  // Raising the others brings the program's windows up together, but each raise puts that window
  // on top. The chosen one is therefore raised and activated again afterwards.
  for (QWidget* other : visible_windows()) {
    if (other != window) platform::guarded("WINDOW", [&] { other->raise(); });
  }
  platform::guarded("WINDOW", [&] {
    window->raise();
    window->activateWindow();
  });
  if (set_last_active_window) set_last_active_window(window);
}

void WindowManager::refresh_window_switchers() {
  for (QWidget* w : windows()) {
    if (DocumentWindow* app = document_window(w))
      platform::guarded("WINDOW", [app] { app->refresh_window_switcher(); });
  }
}

void WindowManager::hide_window(QWidget* window) {
  if (!window) return;
  // A hidden window must stay in the registry: restore_hidden_windows and the search for a file's
  // holder reach it only through that list.
  register_window(window);
  window->hide();
  // The others' switchers no longer offer it.
  refresh_window_switchers();
}

void WindowManager::restore_hidden_windows(QWidget* preferred) {
  QList<QWidget*> hidden;
  for (QWidget* w : windows())
    if (!w->isVisible()) hidden.append(w);
  if (hidden.isEmpty()) return;
  for (QWidget* w : hidden) platform::guarded("WINDOW", [&] { w->show(); });
  // Tested after the windows were shown, so a preferred window that was hidden until now
  // qualifies. Otherwise the hidden window registered last gets the focus.
  QWidget* target = preferred && preferred->isVisible() ? preferred : hidden.last();
  platform::guarded("WINDOW", [&] {
    target->raise();
    target->activateWindow();
  });
  if (set_last_active_window) set_last_active_window(target);
  refresh_window_switchers();
}

// Looks only at the documents shown in visible windows and compares paths without resolving links;
// find_document_holder also covers hidden windows, parked tabs and links.
DocumentWindow* WindowManager::find_window_with_document(const QString& file_path) const {
  if (file_path.isEmpty()) return nullptr;
  const QString wanted = normalised(file_path);
  for (QWidget* w : visible_windows()) {
    DocumentWindow* app = document_window(w);
    const PDFController* live = app ? app->live_pdf_controller() : nullptr;
    if (!live) continue;
    const QString shown = live->current_file_path();
    if (!shown.isEmpty() && normalised(shown) == wanted) return app;
  }
  return nullptr;
}

namespace {

// One key per file: links and "." or ".." parts resolved while the file exists.
QString same_file_key(const QString& path) {
  if (path.isEmpty()) return {};
  // canonicalFilePath is empty for a file that doesn't exist; the normalised path then serves as
  // the key, so a file deleted while open can still be matched by its path.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? normalised(path) : canonical;
}

// The keys a request for path matches: the file, and for a Word file the PDF
// of the same name beside it that its conversion opens.
QStringList wanted_keys(const QString& path) {
  // A request for /d/a.b.docx gives the keys of /d/a.b.docx and /d/a.b.pdf: completeBaseName drops
  // only the last suffix.
  QStringList keys{same_file_key(path)};
  if (DocumentConverter::is_word_document(path)) {
    const QFileInfo info(path);
    keys.append(same_file_key(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                              QStringLiteral(".pdf")));
  }
  return keys;
}

bool matches(const QStringList& wanted, std::initializer_list<QString> paths) {
  // Empty paths are passed over, so a document without a file of its own matches nothing.
  for (const QString& p : paths)
    if (!p.isEmpty() && wanted.contains(same_file_key(p))) return true;
  return false;
}

}  // namespace

WindowManager::DocumentHolder WindowManager::find_document_holder(const QList<QWidget*>& windows,
                                                                  const QString& file_path) {
  if (file_path.isEmpty()) return {};
  const QStringList wanted = wanted_keys(file_path);
  // Shown documents of all windows are checked before any parked one, so a file that is both shown
  // and parked leads to the window showing it. A result without a tab id means the live document.
  for (QWidget* w : windows) {
    DocumentWindow* app = document_window(w);
    const PDFController* live = app ? app->live_pdf_controller() : nullptr;
    if (live && live->has_document() &&
        matches(wanted, {live->original_file_path(), live->current_file_path()}))
      return {app, std::nullopt};
  }
  for (QWidget* w : windows) {
    DocumentWindow* app = document_window(w);
    if (!app || !app->case_tabs()) continue;
    for (const CaseSession& tab : app->case_tabs()->sessions()) {
      const ParkedDocumentSession* parked = tab.parked.get();
      const PDFController* ctl = parked ? parked->pdf_controller.data() : nullptr;
      if (!ctl || !ctl->has_document()) continue;
      // A parked document is compared under the tab's path, the session's and both of its
      // controller's, since any of these may be the name the file is asked for by.
      if (matches(wanted, {tab.document_path.value_or(QString()), parked->current_file(),
                           ctl->original_file_path(), ctl->current_file_path()}))
        return {app, tab.tab_id};
    }
  }
  return {};
}

DocumentWindow* WindowManager::bring_document_forward(WindowManager* manager, DocumentWindow* asking,
                                                      const QString& file_path) {
  QList<QWidget*> all = manager ? manager->windows() : QList<QWidget*>();
  // A window that isn't registered, or that has no registry, is still searched, and comes first.
  if (asking && !all.contains(asking->window_widget())) all.prepend(asking->window_widget());
  DocumentHolder holder;
  platform::guarded("WINDOW", [&] { holder = find_document_holder(all, file_path); });
  if (!holder) return nullptr;
  DocumentWindow* window = holder.window;
  if (manager) {
    manager->activate_window(window->window_widget());
  } else {
    platform::guarded("WINDOW", [&] {
      window->window_widget()->raise();
      window->window_widget()->activateWindow();
    });
  }
  // Only a parked document has a tab id. Its window is brought forward first, then the tab is
  // switched to.
  if (holder.tab_id && window->case_tabs())
    platform::guarded("WINDOW", [&] { window->case_tabs()->activate_tab(*holder.tab_id); });
  return window;
}

// ---------------------------------------------------------------- placement

QPoint WindowManager::cascade_position(const QRect& anchor, QSize size, bool right_to_left, int& cascade_step,
                                       const std::optional<QRect>& available) {
  // The step runs from 1 to 8 and starts over: counters 0, 7 and 8 give steps 1, 8 and 1. It is
  // never 0, so the new window doesn't start exactly on its anchor.
  const int step = int(platform::floor_mod(int64_t(cascade_step), int64_t(8))) + 1;
  ++cascade_step;
  int x = right_to_left ? anchor.left() - _CASCADE_DX * step : anchor.left() + _CASCADE_DX * step;
  int y = anchor.top() + _CASCADE_DY * step;
  if (!available) return {x, y};
  const QRect& a = *available;
  // The fit is judged by the larger of the new window and the anchor in each direction, so a
  // smaller new window is placed as if it were the anchor's size.
  const int w = std::max(size.width(), anchor.width());
  const int h = std::max(size.height(), anchor.height());
  // A place that runs over the edge starts again near the area's left or top side. The remainder
  // shifts it by 0, 1 or 2 offsets, so windows placed one after another there don't cover each
  // other exactly.
  if (x + w > a.right() - 8 || x < a.left() + 8) x = a.left() + 24 + _CASCADE_DX * (step % 3);
  if (y + h > a.bottom() - 8) y = a.top() + 24 + _CASCADE_DY * (step % 3);
  // For a window larger than the area the upper bound falls below the lower one, and the lower
  // wins: with left 0, right 1279 and width 1400 the bounds are 8 and -129, so x is 8 and the left
  // edge stays in view.
  x = clamp_low_first(x, a.left() + 8, a.right() - w - 8);
  y = clamp_low_first(y, a.top() + 8, a.bottom() - h - 8);
  return {x, y};
}

QWidget* WindowManager::cascade_anchor(QWidget* window, QWidget* source) const {
  if (source && source->isVisible()) return source;
  QWidget* last = last_active_window ? last_active_window() : nullptr;
  // The last active window comes from a hook, so it counts only while it is visible and still
  // registered.
  if (last && last->isVisible() && windows().contains(last)) return last;
  const QList<QWidget*> shown = visible_windows();
  for (qsizetype i = shown.size() - 1; i >= 0; --i)
    if (shown[i] != window) return shown[i];
  return nullptr;
}

void WindowManager::place_cascaded(QWidget* window, QWidget* source) {
  if (!window) return;
  platform::guarded("WINDOW", [&] {
    QWidget* anchor = cascade_anchor(window, source);
    if (!anchor || anchor == window) return;
    // The frame's rectangle is used because move() also places a top-level window by its frame;
    // the inner geometry only stands in when the frame's isn't valid.
    QRect rect = anchor->frameGeometry();
    if (!rect.isValid()) rect = anchor->geometry();
    if (!rect.isValid()) return;
    const bool rtl = anchor->layoutDirection() != Qt::LeftToRight;
    std::optional<QRect> area;
    // Has a guard of its own, so that a failed screen query costs only the limits and the window
    // is still cascaded.
    platform::guarded("WINDOW", [&] {
      if (available_geometry) area = available_geometry(window, anchor);
    });
    // _cascade_step goes in by reference and moves on only when a window is really placed.
    window->move(cascade_position(rect, window->size(), rtl, _cascade_step, area));
  });
}

// ---------------------------------------------------------------- new windows

DocumentWindow* WindowManager::make_window(const WindowFactory& factory, DocumentWindow* source) {
  // The caller's factory wins over the registry's own; with neither, the source window makes the
  // new one, and without a source there is none.
  const WindowFactory& make = factory ? factory : window_factory;
  DocumentWindow* window = make ? make() : source ? source->make_new_window() : nullptr;
  if (!window) return nullptr;
  window->join_registry(this, source);
  register_window(window->window_widget());
  connect(window->window_widget(), &QObject::destroyed, this, [this] { unregister_window(nullptr); });
  return window;
}

DocumentWindow* WindowManager::open_document_in_new_window(const WindowFactory& factory,
                                                           const QString& file_path, DocumentWindow* source,
                                                           bool force_create_case,
                                                           bool suppress_case_ownership_prompt) {
  // An empty file is no document: the window it was opened from refuses it, and
  // no window is made for it.
  if (source && QFileInfo(file_path).isFile() && QFileInfo(file_path).size() == 0) {
    platform::guarded("WINDOW", [&] { source->load_pdf_here(file_path); });
    return nullptr;
  }
  DocumentWindow* window = make_window(factory, source);
  if (!window) return nullptr;
  QWidget* widget = window->window_widget();
  // Has to come before load_pdf_here, since these marks tell the case side how to treat the file
  // when it opens.
  window->prepare_for_opened_file(file_path, force_create_case, suppress_case_ownership_prompt);
  place_cascaded(widget, source ? source->window_widget() : nullptr);
  platform::guarded("WINDOW", [&] {
    widget->show();
    widget->raise();
    widget->activateWindow();
  });
  if (set_last_active_window) set_last_active_window(widget);
  // The new window holds no document, so the file opens in it; the load
  // handler reports its own errors and an empty window stays.
  platform::guarded("WINDOW", [&] { window->load_pdf_here(file_path); });
  refresh_window_switchers();
  return window;
}

DocumentWindow* WindowManager::open_case_folder_in_new_window(const WindowFactory& factory,
                                                              const QString& folder_path,
                                                              DocumentWindow* source,
                                                              const QString& initial_file_path,
                                                              bool* refused) {
  // Cleared at the start, so that a null result with refused unset means a missing folder or no
  // window made, and with it set a folder turned down as a case.
  if (refused) *refused = false;
  const QString folder = QFileInfo(folder_path).absoluteFilePath();
  if (folder_path.isEmpty() || !QFileInfo(folder).isDir()) return nullptr;
  DocumentWindow* window = make_window(factory, source);
  if (!window) return nullptr;
  QWidget* widget = window->window_widget();
  place_cascaded(widget, source ? source->window_widget() : nullptr);
  // The new window's case is the folder's, taken before the window shows: a folder
  // refused as a case (another account's, a copy the user did not decide on) has
  // told why and leaves no empty window behind. The folder's sync runs when the case
  // is presented, off the window's thread.
  if (CaseDocumentEvents* bridge = window->case_bridge()) {
    // Starts false, so a call that doesn't reach its result is handled as a refusal and the window
    // is dropped.
    bool opened = false;
    platform::guarded("WINDOW", [&] { opened = bridge->on_folder_opened(folder, std::nullopt, true); });
    if (!opened) {
      if (refused) *refused = true;
      // Taken out of the registry at once: deleteLater destroys the widget only when control is
      // back in the event loop, and the refresh below must no longer offer it.
      unregister_window(widget);
      if (discard_window)
        discard_window(window);
      else
        widget->deleteLater();
      refresh_window_switchers();
      return nullptr;
    }
  }
  platform::guarded("WINDOW", [&] {
    widget->show();
    widget->raise();
    widget->activateWindow();
  });
  if (set_last_active_window) set_last_active_window(widget);
  // It opens the initial file within the case, or lets the user pick one of the case's documents.
  platform::guarded("WINDOW", [&] {
    // The user is asked to pick a document only when no initial file was given.
    window->present_case_after_folder_open(
        initial_file_path.isEmpty() ? std::nullopt : std::optional<QString>(initial_file_path),
        initial_file_path.isEmpty());
  });
  platform::guarded("WINDOW", [&] { window->update_context_bar(); });
  platform::guarded("WINDOW", [&] { window->update_open_document_display(initial_file_path); });
  if (source) {
    // Comes after the case was presented, so that the summary put in place of {window} can name
    // the case and its document.
    platform::guarded("WINDOW", [&] {
      source->show_success_message(source->t(QStringLiteral("Case opened in new window"))
                                       .replace(QStringLiteral("{window}"), window_summary(widget)));
    });
  }
  refresh_window_switchers();
  return window;
}
