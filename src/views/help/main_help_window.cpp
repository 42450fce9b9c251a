/*
 * Turns a language's help JSON into one HTML string and shows it in a text browser inside a
 * dialog. The constructors load and check the data first and let exceptions out; create() turns
 * those into a log line and a null pointer, and open_user_guide() turns that into false. Clicked
 * links come back through a signal and are opened outside the dialog.
 */
#include "views/help/main_help_window.h"

#include <QJsonArray>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

#include "platform/desktop_opener.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "views/help/help_translations.h"

namespace {

// These are the JSON keys of the sections, in page order. A key absent from the help file still
// yields a heading and a list, both empty.
const char* const kSections[] = {"features", "signatures", "text", "appendices", "faq"};

// A member that must be an object when present; absent counts as empty.
QJsonObject object_member(const QJsonObject& parent, const QString& name) {
  const QJsonValue value = parent.value(name);
  // Undefined means the key is absent. A key present with the value null is not undefined, so it
  // throws on the next line.
  if (value.isUndefined()) return {};
  if (!value.isObject()) throw ValueError(QStringLiteral("Help member is not an object: ") + name);
  return value.toObject();
}

// Entries are HTML fragments and go into the page as they are.
QString list_html(const char* tag, const QJsonArray& entries) {
  QString html = QStringLiteral("<%1>").arg(QLatin1String(tag));
  // toString() gives an empty string for anything but a JSON string, so a number in the array
  // becomes an empty bullet.
  for (const QJsonValue& entry : entries) html += QStringLiteral("<li>") + entry.toString() + QStringLiteral("</li>");
  return html + QStringLiteral("</%1>").arg(QLatin1String(tag));
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
  // A parent without the property gives an invalid QVariant. One whose property is an empty string
  // passes it on, and the loader takes that as English.
  const QVariant language = parent ? parent->property("current_language") : QVariant();
  _build(language.isValid() ? language.toString() : QStringLiteral("en"));
}

HelpWindow::HelpWindow(QWidget* parent, const QString& language) : QDialog(parent) { _build(language); }

void HelpWindow::_build(const QString& language) {
  help_data = load_help_translation(language);
  const QString html = _build_html();  // checks the sections before any widget is made

  setWindowTitle(QStringLiteral("Tolvan Docs - إدارة وتحرير المستندات الاحترافية"));
  resize(900, 700);
  auto* layout = new QVBoxLayout(this);
  help_view = new QTextBrowser(this);
  help_view->setReadOnly(true);
  // Links go to the system browser; the guide itself stays on its page.
  help_view->setOpenLinks(false);
  help_view->setOpenExternalLinks(false);
  // With link opening off, the browser still emits anchorClicked, and this handler alone decides
  // what happens.
  connect(help_view, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    platform::guarded("HELP", [&] { _open_link(url); });
  });
  help_view->setHtml(html);
  // Qt's HTML import marks every block left to right; the page reads in the
  // interface's direction instead: in a right-to-left window the headings,
  // bullets and sentence ends sit on the right.
  QTextCursor cursor(help_view->document());
  // The selection must span the document, since the merge reaches only selected blocks, and it
  // must follow setHtml(), which replaces them all. The format carries nothing but the direction,
  // so heading and list settings survive the merge.
  cursor.select(QTextCursor::Document);
  QTextBlockFormat direction;
  direction.setLayoutDirection(layoutDirection());
  cursor.mergeBlockFormat(direction);
  layout->addWidget(help_view);
}

void HelpWindow::_open_link(const QUrl& url) {
  // A link that is_web_url() turns down does nothing.
  if (platform::DesktopOpener::is_web_url(url)) platform::desktop_opener().open_url(url);
}

QString HelpWindow::_render_section(const QJsonValue& value) {
  const QJsonObject section = value.toObject();
  // "items" wins when a section has both keys; with neither, the list is empty.
  const QJsonArray entries =
      section.contains(QStringLiteral("items")) ? section.value(QStringLiteral("items")).toArray()
                                                 : section.value(QStringLiteral("sections")).toArray();
  return QStringLiteral("<h2>") + section.value(QStringLiteral("title")).toString() + QStringLiteral("</h2>") +
         list_html("ul", entries);
}

QString HelpWindow::build_html(const QJsonObject& help_data) {
  const QJsonObject start = object_member(help_data, QStringLiteral("getting_started"));
  QString html = QStringLiteral("<html><body><h1>Tolvan Docs User Guide</h1>");
  html += QStringLiteral("<h2>") + start.value(QStringLiteral("title")).toString() + QStringLiteral("</h2>");
  html += list_html("ol", start.value(QStringLiteral("steps")).toArray());
  for (const char* name : kSections) html += _render_section(object_member(help_data, QLatin1String(name)));
  return html + QStringLiteral("</body></html>");
}

std::unique_ptr<HelpWindow> HelpWindow::create(QWidget* parent, const QString& language) {
  try {
    // When the constructor throws, make_unique frees the memory and the parts already built are
    // destroyed, so no half-made window remains under the parent.
    return std::make_unique<HelpWindow>(parent, language);
  } catch (const std::exception& e) {
    platform::log("HELP", error_text(e));
    return nullptr;
  }
}

bool open_user_guide(QWidget* parent, const QString& language) {
  // The unique_ptr owns the dialog although it has a Qt parent: its destruction on return takes it
  // off the parent's list of children, so it is not deleted twice.
  std::unique_ptr<HelpWindow> window = HelpWindow::create(parent, language);
  if (!window) return false;
  platform::prompter().exec_dialog(window.get());
  return true;
}
