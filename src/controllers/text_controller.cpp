/*
 * Manages the saved and recent texts a user can drop on a page, and creates and deletes the text
 * items themselves. Both lists are loaded at construction from JSON files, kept in memory and
 * written back whole after a change. The quick menu is built from the lists in memory and hands
 * the chosen text to a callback. New items are centred in the visible part of the view and carry a
 * record of their style and their place relative to the page.
 */
#include "controllers/text_controller.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include "core/ui/display_text.h"
#include "platform/atomic_file.h"
#include "platform/json_writer.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/annotation_host.h"
#include "views/vesk_text_item.h"

// These are translation keys as well as texts; protected_predefined_texts passes each one through
// t().
const QStringList TextController::DEFAULT_PREDEFINED_KEYS{QStringLiteral("Date"), QStringLiteral("Signature"),
                                                          QStringLiteral("Table of Contents"),
                                                          QStringLiteral("Statement of Claim Appendices")};

namespace {
// A JSON array of strings, or nothing.
std::optional<QStringList> read_string_array(const QString& path) {
  QByteArray bytes;
  if (!platform::read_file(path, bytes)) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QStringList out;
  for (const QJsonValue& v : doc.array()) {
    // One item that is not a string rejects the whole file, so the caller falls back instead of
    // using part of a list. An empty array is valid and gives an empty list.
    if (!v.isString()) return std::nullopt;
    out.append(v.toString());
  }
  return out;
}
}  // namespace

TextController::TextController(AppSettings* settings_, QObject* parent)
    : QObject(parent), settings(settings_) {
  predefined_texts = load_predefined_texts();
  recent_texts = load_recent_texts();
}

QString TextController::t(const QString& key) const { return translation_manager.translate(key); }

QString TextController::file_path(const char* name) const {
  const QString dir = data_dir.isEmpty() ? platform::app_data_dir() : data_dir;
  return QDir(dir).filePath(QString::fromLatin1(name));
}

QStringList TextController::load_predefined_texts() const {
  // A readable user file wins even when its list is empty, so a user who has removed all texts
  // does not get the defaults back. The shipped file comes next, then the built-in translated
  // texts.
  if (auto user = read_string_array(file_path(SAVED_FILE))) return *user;
  const QString shipped =
      platform::resource_path(QStringLiteral("core/data/") + QString::fromLatin1(SAVED_FILE));
  if (auto defaults = read_string_array(shipped)) return *defaults;
  return {t("Table of Contents"), t("Statement of Claim Appendices"), t("Signature"), t("Date")};
}

QStringList TextController::load_recent_texts() const {
  return read_string_array(file_path(RECENT_FILE)).value_or(QStringList{});
}

void TextController::write_list(const char* name, const QStringList& texts) {
  platform::JsonArray items;
  for (const QString& s : texts) items.emplace_back(s);
  platform::JsonStyle style;
  style.indent = 2;
  style.ensure_ascii = false;
  try {
    const QString path = file_path(name);
    // The folder may not exist at the first save, so it is made before the atomic write.
    platform::make_dirs(QFileInfo(path).absolutePath());
    platform::write_file_atomic(path, platform::write_json(platform::Json::array(std::move(items)), style));
  } catch (const std::exception&) {
    // The lists in memory keep the change.
  }
}

void TextController::save_predefined_texts(const QStringList& texts) {
  predefined_texts = texts;
  write_list(SAVED_FILE, texts);
}

void TextController::save_recent_text(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  // Saving a known text moves it to the front: with a, b in the list, " b " gives b, a.
  recent_texts.removeAll(trimmed);
  recent_texts.prepend(trimmed);
  while (recent_texts.size() > MAX_RECENT) recent_texts.removeLast();
  write_list(RECENT_FILE, recent_texts);
}

void TextController::sync_library(const QStringList& saved, const QStringList& recent) {
  predefined_texts = saved;
  recent_texts = recent;
  write_list(SAVED_FILE, saved);
  write_list(RECENT_FILE, recent);
}

QList<QuickTextEntry> TextController::quick_menu_entries(const QStringList& saved,
                                                         const QStringList& recent) {
  QList<QuickTextEntry> out;
  QStringList seen;
  auto collect = [&](const QStringList& list, int limit) {
    // The limit counts places in the list, not entries produced: with a limit of 3, the list a,
    // blank, b, c gives only a and b.
    for (int i = 0; i < std::min<int>(limit, list.size()); ++i) {
      const QString text = list[i].trimmed();
      if (text.isEmpty() || seen.contains(text)) continue;
      seen.append(text);
      // Length is counted in code points, so the cut cannot split a surrogate pair. 42 points stay
      // whole, while 43 become the first 39 plus "...", again 42; the entry's text keeps the full
      // string.
      const QList<uint> points = text.toUcs4();
      QString label = text;
      if (points.size() > 42) {
        label = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 39) +
                QStringLiteral("...");
      }
      out.append({label, text});
    }
  };
  // Saved texts go first, so a text in both lists shows once, at its saved place.
  collect(saved, MENU_SAVED);
  collect(recent, MENU_RECENT);
  return out;
}

void TextController::rebuild_quick_menu(QMenu* menu, const std::function<void(const QString&)>& on_text,
                                        const std::function<void()>& on_library) const {
  if (!menu) return;
  // Clearing deletes the actions the menu owns, and their connections with them, so repeated
  // rebuilds do not pile up handlers.
  menu->clear();
  const QList<QuickTextEntry> entries = quick_menu_entries(predefined_texts, recent_texts);
  if (entries.isEmpty()) {
    menu->addAction(t("Text quick empty"))->setEnabled(false);
    return;
  }
  for (const QuickTextEntry& entry : entries) {
    QAction* action = menu->addAction(ui_text::plain_action_text(entry.label));
    action->setToolTip(entry.text);
    const QString text = entry.text;
    // The lambda outlives this call, so it holds copies of the callback and the text. Calling an
    // empty std::function would throw, hence the test.
    QObject::connect(action, &QAction::triggered, menu, [on_text, text] {
      if (on_text) on_text(text);
    });
  }
  menu->addSeparator();
  QAction* library = menu->addAction(t("Text library open"));
  QObject::connect(library, &QAction::triggered, menu, [on_library] {
    if (on_library) on_library();
  });
}

QStringList TextController::protected_predefined_texts() const {
  QStringList out;
  for (const QString& key : DEFAULT_PREDEFINED_KEYS) {
    out.append(key);
    const QString translated = t(key);
    // Both the key and its translation are listed, so a default text is recognised in either form;
    // where they are equal it is added once.
    if (!out.contains(translated)) out.append(translated);
  }
  return out;
}

VeskTextItem* TextController::add_text_to_page(QGraphicsScene* scene, const QRectF& page_rect,
                                               const QString& text, double font_size,
                                               Qt::Alignment alignment) {
  auto* item = new VeskTextItem(text);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(font_size);
  font.setWeight(QFont::Normal);
  font.setUnderline(false);
  item->setFont(font);
  item->document()->setDefaultFont(font);
  item->setDefaultTextColor(QColor("#000000"));
  item->setCursor(Qt::OpenHandCursor);
  item->setAcceptHoverEvents(true);
  item->setTextInteractionFlags(Qt::NoTextInteraction);
  item->apply_alignment_from_value(int(alignment));
  item->document()->adjustSize();
  // Fixing the width that adjustSize found gives the alignment a box to work in; without a text
  // width, QGraphicsTextItem shows no alignment.
  item->setTextWidth(item->document()->textWidth());
  // Measured only after font, alignment and width are set, since the position and the recorded
  // text_width depend on it.
  const QRectF bounds = item->boundingRect();
  QPointF centre = page_rect.center();
  if (scene && !scene->views().isEmpty()) {
    QGraphicsView* view = scene->views().first();
    // With a view, the text lands in the middle of what the user sees, which need not be the
    // middle of the page.
    centre = view->mapToScene(view->viewport()->rect()).boundingRect().center();
  }
  // A 100 by 20 box around the centre (300, 400) starts at (250, 390).
  item->setPos(centre.x() - bounds.width() / 2, centre.y() - bounds.height() / 2);
  item->setZValue(5);
  item->page_rect = page_rect;
  QVariantMap record{{"text", text},
                     {"font_size", font_size},
                     {"font_name", font.family()},
                     {"bold", false},
                     {"underline", false},
                     {"text_width", bounds.width()},
                     {"alignment", int(alignment)},
                     {"position", QStringLiteral("center")},
                     {"x", item->pos().x()},
                     {"y", item->pos().y()},
                     {"annotation_type", QStringLiteral("text")},
                     {"persistent", true}};
  item->setData(annotations::kRecordSlot, record);
  item->setSelected(false);
  // The scene owns the item from here on; without a scene it belongs to the caller.
  if (scene) scene->addItem(item);
  const QRectF page = item->current_page_rect().value_or(page_rect);
  // At least 1, so an empty page rectangle cannot cause a division by zero below.
  const double w = std::max(1.0, page.width());
  const double h = std::max(1.0, page.height());
  // The place is kept as a share of the page: on a 500 by 800 page at (100, 0), an item at (250,
  // 200) gets rel_x 0.3 and rel_y 0.25.
  item->merge_record({{"rel_x", (item->pos().x() - page.left()) / w},
                      {"rel_y", (item->pos().y() - page.top()) / h},
                      {"page_width", w},
                      {"page_height", h}});
  if (auto* host = AnnotationHost::for_scene(scene)) host->mark_document_changed();
  return item;
}

VeskTextItem* TextController::add_custom_text(QGraphicsScene* scene, const QRectF& page_rect) {
  VeskTextItem* item = add_text_to_page(scene, page_rect, t("Type here"), 18, Qt::AlignCenter);
  // Read before editing starts, because start_editing changes the width that the centre depends
  // on.
  const double centre_x = item->sceneBoundingRect().center().x();
  item->start_editing();
  // Edit mode widens the box; it stays centred where it was placed.
  item->moveBy(centre_x - item->sceneBoundingRect().center().x(), 0);
  const QRectF page = item->current_page_rect().value_or(page_rect);
  // The correction was horizontal only, so y and rel_y from add_text_to_page still hold.
  item->merge_record(
      {{"x", item->pos().x()}, {"rel_x", (item->pos().x() - page.left()) / std::max(1.0, page.width())}});
  item->setSelected(true);
  if (scene && !scene->views().isEmpty()) {
    QGraphicsView* view = scene->views().first();
    view->setFocus();
    view->centerOn(item);
  }
  // The item may be deleted before the timers fire, which clears the pointer. The scene test
  // covers one that delete_text_item has detached but that still awaits deletion.
  QPointer<VeskTextItem> guard(item);
  // A delay of 0 runs this once control is back in the event loop, after the events already being
  // handled.
  QTimer::singleShot(0, item, [guard] {
    if (guard && guard->scene()) guard->start_editing();
  });
  QTimer::singleShot(80, item, [guard] {
    if (guard && guard->scene()) guard->setFocus(Qt::OtherFocusReason);
  });
  return item;
}

VeskTextItem* TextController::add_predefined_text(QGraphicsScene* scene, const QRectF& page_rect,
                                                  const QString& text, QWidget* parent) {
  if (text.isEmpty() || !scene) {
    // Without a parent widget nothing is shown, and the null result is the only sign.
    if (parent) platform::prompter().warning(parent, t("Warning"), t("No text available to add"));
    return nullptr;
  }
  return add_text_to_page(scene, page_rect, text, 20, Qt::AlignCenter);
}

bool TextController::delete_text_item(VeskTextItem* item, QGraphicsScene* scene) {
  // An item in another scene, or in none, is refused and left untouched.
  if (!item || !scene || item->scene() != scene) return false;
  scene->removeItem(item);
  // The item is deleted only once the scene has let go of it.
  if (item->scene()) return false;
  // Deleted, not only detached: whoever remembers it through a QPointer forgets it.
  item->deleteLater();
  return true;
}
