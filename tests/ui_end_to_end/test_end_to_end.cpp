// The built program under a real X server, driven by keys and clicks as a user
// drives it: answer the first start's work-environment question, open a
// document named on the command line relative to the working folder (closing
// the question of its case keeps it standalone, as for the second one), delete
// a page from the pages rail, save, undo the deletion and save again, cover
// some words and type a text on the cover, save with Ctrl+S, open a second
// document through File > Open (it comes in a second window), switch to the
// first window and back with the window keys, open the first again (its window
// comes forward, no second copy), give the second a text and save it, add
// another text, close that window with Ctrl+Q and Cancel, then with Save; add
// a text in the first window, close its tab and Cancel, and quit it with Ctrl+Q
// and Don't save. Then the files on disk tell what happened. Skipped when Xvfb
// or xdotool is not installed.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <optional>

#include "core/account/account_client.h"
#include "pdf/document.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/infrastructure/cloud/workspace_cloud_client.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

using testsupport::TempFolder;

namespace {

constexpr int kStepMs = 10000;

// Waits for a condition the program reaches on its own (a window, a file).
bool wait_for(const std::function<bool()>& reached, int limit_ms = kStepMs) {
  QDeadlineTimer deadline(limit_ms);
  while (!deadline.hasExpired()) {
    if (reached()) return true;
    QThread::msleep(50);
  }
  return reached();
}

// Gives the program's event loop a moment to handle input it cannot report back.
void pause_for_input() { QThread::msleep(400); }

class XSession {
 public:
  ~XSession() {
    stop(program_);
    stop(server_);
  }

  bool start_server() {
    // -displayfd picks a free display and writes its number to our end of the pipe.
    // -noreset: by default the server resets whenever its last client leaves (a
    // probe, each xdotool run) and drops every connection that arrives meanwhile,
    // such as the program's own.
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                           "1600x1000x24", "-dpi", "96", "-nocursor"});
    if (!server_.waitForStarted(kStepMs)) return false;
    QByteArray line;
    QDeadlineTimer deadline(kStepMs);
    while (!line.contains('\n') && !deadline.hasExpired()) {
      server_.waitForReadyRead(100);
      line += server_.readAllStandardOutput();
    }
    bool ok = false;
    const int number = line.trimmed().toInt(&ok);
    if (!ok) return false;
    display_ = QStringLiteral(":%1").arg(number);
    return true;
  }

  QString display() const { return display_; }

  QProcessEnvironment environment(const QString& home) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TZ", "Asia/Jerusalem");
    // Nothing beyond loopback: a service origin that refuses at once.
    env.insert("TOLVAN_CORE_URL", "http://127.0.0.1:9");
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_SCALE_FACTOR", "QT_FONT_DPI",
                             "QT_STYLE_OVERRIDE", "APPDATA", "WAYLAND_DISPLAY"})
      env.remove(name);
    return env;
  }

  // xdotool with DISPLAY set; its standard output, trimmed.
  QString xdotool(const QStringList& args, bool* ok = nullptr) const {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xdotool"), args);
    const bool finished = run.waitForFinished(kStepMs);
    if (ok) *ok = finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
  }

  // The first visible window whose name matches, or empty.
  QString find_window(const QString& name_pattern) const {
    bool ok = false;
    const QString ids = xdotool({"search", "--onlyvisible", "--name", name_pattern}, &ok);
    return ok && !ids.isEmpty() ? ids.split('\n').first().trimmed() : QString();
  }

  // How many visible windows have a matching name.
  int count_windows(const QString& name_pattern) const {
    bool ok = false;
    const QString ids = xdotool({"search", "--onlyvisible", "--name", name_pattern}, &ok);
    return ok ? int(ids.split('\n', Qt::SkipEmptyParts).size()) : 0;
  }

  QString wait_for_window(const QString& name_pattern) const {
    QString id;
    wait_for([&] { return !(id = find_window(name_pattern)).isEmpty(); });
    return id;
  }

  QPoint window_origin(const QString& id) const {
    const QString shell = xdotool({"getwindowgeometry", "--shell", id});
    QMap<QString, int> values;
    for (const QString& line : shell.split('\n')) {
      const int eq = line.indexOf('=');
      if (eq > 0) values[line.left(eq)] = line.mid(eq + 1).toInt();
    }
    return {values.value("X"), values.value("Y")};
  }

  // No window manager runs: the focus is set directly (--sync would wait for a
  // manager's answer).
  void focus(const QString& id) const { xdotool({"windowfocus", id}); }
  QString focused_window() const { return xdotool({"getwindowfocus"}); }
  void key(const QString& keys) const { xdotool({"key", "--clearmodifiers", keys}); }
  void type(const QString& text) const { xdotool({"type", "--delay", "30", text}); }
  // One xdotool run, so the click comes after the move (--sync would wait for a
  // motion that never comes when the pointer is already there).
  void click(QPoint at) const {
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
  }

  QProcess program_;

 private:
  static void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
      process.kill();
      process.waitForFinished(3000);
    }
  }

  QProcess server_;
  QString display_;
};

// "name x y" lines printed by the layout probe.
QMap<QString, QPoint> read_layout(const QString& text) {
  QMap<QString, QPoint> places;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(' ');
    if (parts.size() == 3) places[parts[0]] = QPoint(parts[1].toInt(), parts[2].toInt());
  }
  return places;
}

// A page full of distinct words, so that wherever the cover lands it hides some
// of them and leaves others beside it.
testpdf::PageSpec word_grid_page(const QString& prefix) {
  testpdf::PageSpec spec;
  for (int line = 0; line < 40; ++line) {
    QStringList words;
    for (int column = 0; column < 7; ++column)
      words << QStringLiteral("%1%2x%3").arg(prefix).arg(line, 2, 10, QLatin1Char('0')).arg(column);
    spec.lines << words.join(QStringLiteral("   "));
  }
  return spec;
}

// Dark pixels inside a page-space rectangle of page 0.
int ink_inside(const pdf::Document& document, const QRectF& rect) {
  const QImage page = document.render(0, 1.0);
  const QSizeF size = document.page_size(0);
  const double kx = page.width() / size.width(), ky = page.height() / size.height();
  const QRect area = QRectF(rect.x() * kx, rect.y() * ky, rect.width() * kx, rect.height() * ky)
                         .toAlignedRect()
                         .adjusted(2, 2, -2, -2)
                         .intersected(page.rect());
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ink += qGray(page.pixel(x, y)) < 100;
  return ink;
}

bool is_white(const pdf::FilledPath& path) {
  return path.has_color && path.r > 0.99 && path.g > 0.99 && path.b > 0.99;
}

// Runs fn on the case service of the data without an account key under a home folder,
// the database the program uses when started with that HOME and a session without an identity.
template <class Fn>
auto with_case_service(const QString& home, Fn fn) {
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.toUtf8());
  struct Restore {
    QByteArray value;
    ~Restore() { qputenv("HOME", value); }
  } restore{old_home};
  sw::SmartWorkspaceContext context =
      sw::create_smart_workspace_context(std::nullopt, QStringLiteral("general"));
  return fn(*context.workspace_service);
}

// The first byte of the server's answer to a connection setup on a socket of the
// display (1: accepted), or -1 when the connection ended without an answer.
int x_setup_answer(QLocalSocket& socket) {
  if (!socket.waitForReadyRead(kStepMs)) return -1;
  const QByteArray answer = socket.read(1);
  return answer.isEmpty() ? -1 : answer[0];
}

bool send_x_setup(QLocalSocket& socket, const QString& display) {
  // Little-endian, protocol 11.0, no authorisation.
  static const char kSetup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  socket.connectToServer(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1));
  if (!socket.waitForConnected(kStepMs)) return false;
  socket.write(kSetup, sizeof kSetup);
  return socket.waitForBytesWritten(kStepMs);
}

}  // namespace

// The display is the test's for its whole life: a client that connects as the
// last one leaves (the program started right after the layout probe, or while
// xdotool polls for its window) is served, not dropped.
TEST(EndToEnd, TheDisplayServesAClientThatComesAsTheLastOneLeaves) {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
    GTEST_SKIP() << "Xvfb is not installed";
  XSession x;
  ASSERT_TRUE(x.start_server()) << "Xvfb did not start";
  for (int round = 0; round < 20; ++round) {
    QLocalSocket last, next;
    ASSERT_TRUE(send_x_setup(last, x.display()));
    ASSERT_EQ(x_setup_answer(last), 1) << "round " << round;
    ASSERT_TRUE(send_x_setup(next, x.display()));
    last.abort();
    EXPECT_EQ(x_setup_answer(next), 1) << "the display dropped a client in round " << round;
  }
}

TEST(EndToEnd, CoverTextSaveSecondWindowCloseAndQuitWithoutSaving) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed; the end-to-end run needs a real X server and xdotool";
  }
  TempFolder tmp;
  // The program starts as on a new computer: it asks for the work environment first.
  // The probe only measures, so it has that question answered, and no case
  // question may hold it up.
  tmp.write("home/.tolvan-docs/settings.json", R"({"language": "en"})");
  tmp.write("probe-home/.tolvan-docs/settings.json",
            R"({"language": "en", "workspace_profile_completed": true, "smart_workspace_enabled": false})");
  // Both start signed in (a session without an identity keeps the guest's cases).
  for (const char* folder : {"home", "probe-home"})
    tmp.write(QString::fromLatin1(folder) + "/.tolvan-docs/session.json", R"({"sessionToken": "e2e"})");
  const QString home = tmp.file("home");
  const QString probe_home = tmp.file("probe-home");
  const QString folder = tmp.mkdir("documents");
  const QString first = folder + "/first-e2e.pdf";
  const QString second = folder + "/second-e2e.pdf";
  const testpdf::PdfBuilder first_pdf = testpdf::PdfBuilder()
                                            .page(word_grid_page("qa"))
                                            .labelled_page("Spare page two")
                                            .labelled_page("Last page");
  const testpdf::PdfBuilder second_pdf = testpdf::PdfBuilder().labelled_page("Second document");
  first_pdf.write(first);
  second_pdf.write(second);
  tmp.mkdir("probe");
  first_pdf.write(tmp.file("probe/one.pdf"));
  second_pdf.write(tmp.file("probe/two.pdf"));

  XSession x;
  ASSERT_TRUE(x.start_server()) << "Xvfb did not start";

  // Where the controls stand: the same window built on the same display.
  QProcess probe;
  probe.setProcessEnvironment(x.environment(probe_home));
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QStringLiteral(TOLVAN_APP_PROBE),
              {"--layout", tmp.file("probe/one.pdf"), tmp.file("probe/two.pdf")});
  ASSERT_TRUE(probe.waitForFinished(60000));
  const QMap<QString, QPoint> at = read_layout(QString::fromUtf8(probe.readAllStandardOutput()));
  for (const char* name : {"first_page_card", "second_page_card", "text_button", "cover_button",
                           "add_text_button", "second_text_button", "second_add_text_button",
                           "third_add_text_button", "first_again_add_text_button", "first_tab_close"}) {
    ASSERT_TRUE(at.contains(name) && at[name].x() >= 0) << name << " is not shown in the probe's window";
  }

  // The program itself, with the first document on its command line, named
  // relative to the working folder as a shell user types it.
  x.program_.setProcessEnvironment(x.environment(home));
  x.program_.setProcessChannelMode(QProcess::ForwardedChannels);
  x.program_.setWorkingDirectory(folder);
  x.program_.start(QStringLiteral(TOLVAN_DOCS_PROGRAM), {QFileInfo(first).fileName()});
  ASSERT_TRUE(x.program_.waitForStarted(kStepMs));
  // The first start asks how the program is used before the document named on the
  // command line comes with its own case question; Return takes the preselected legal work.
  const QString onboarding = x.wait_for_window("Workspace setup");
  ASSERT_FALSE(onboarding.isEmpty()) << "the first start did not ask for the work environment";
  QThread::msleep(1500);  // past the program's delay before it opens its start-up document
  EXPECT_TRUE(x.find_window("Which case").isEmpty()) << "the case question stacked over the first one";
  x.focus(onboarding);
  pause_for_input();
  x.key("Return");
  const auto onboarding_gone = [&] { return x.find_window("Workspace setup").isEmpty(); };
  if (!wait_for(onboarding_gone, 3000)) {
    // A busy machine may hand the first key to the window beneath before the question takes focus.
    x.focus(onboarding);
    pause_for_input();
    x.key("Return");
  }
  ASSERT_TRUE(wait_for(onboarding_gone)) << "Return did not answer the work-environment question";
  const auto stored_settings = [&] {
    QFile f(home + "/.tolvan-docs/settings.json");
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
  };
  ASSERT_TRUE(wait_for([&] { return stored_settings().value("workspace_profile_completed").toBool(); }))
      << "the answer was not stored";
  EXPECT_EQ(stored_settings().value("workspace_profile").toObject().value("work_environment").toString(),
            "legal");
  const QString window = x.wait_for_window("first-e2e\\.pdf");
  ASSERT_FALSE(window.isEmpty()) << "the document named on the command line did not open";
  // A document of no case: the case question comes, and closing it keeps the document standalone.
  const auto keep_standalone = [&] {
    const QString question = x.wait_for_window("Which case");
    ASSERT_FALSE(question.isEmpty()) << "an unknown document did not ask for its case";
    x.focus(question);
    pause_for_input();
    x.key("Escape");
    ASSERT_TRUE(wait_for([&] { return x.find_window("Which case").isEmpty(); }))
        << "the case question stayed";
  };
  keep_standalone();
  const QPoint origin = x.window_origin(window);
  x.focus(window);
  pause_for_input();

  const auto contents = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const auto file_changed = [&](const QString& path, const QByteArray& before) {
    return [&, path, before] { return contents(path) != before; };
  };
  const auto page_texts = [&](const QString& path) {
    QStringList texts;
    const pdf::Document d = pdf::Document::open_file(path);
    for (int i = 0; i < d.page_count(); ++i) texts << d.page_text(i).trimmed().left(14);
    return texts;
  };

  // The second page deleted from the rail (Delete, then Yes) and saved; then
  // the deletion undone with Ctrl+Z and saved again.
  QByteArray before_step = contents(first);
  x.click(origin + at["second_page_card"]);
  pause_for_input();
  x.key("Delete");
  const QString confirm = x.wait_for_window("Confirmation");
  ASSERT_FALSE(confirm.isEmpty()) << "deleting a page did not ask";
  x.focus(confirm);
  pause_for_input();
  x.key("y");
  pause_for_input();
  x.focus(window);
  x.key("ctrl+s");
  ASSERT_TRUE(wait_for(file_changed(first, before_step))) << "Ctrl+S did not save the deletion";
  EXPECT_EQ(page_texts(first).size(), 2);
  EXPECT_EQ(page_texts(first).value(1), "Last page");
  before_step = contents(first);
  x.key("ctrl+z");
  pause_for_input();
  x.key("ctrl+s");
  ASSERT_TRUE(wait_for(file_changed(first, before_step))) << "Ctrl+S did not save the undone deletion";
  EXPECT_EQ(page_texts(first).value(1), "Spare page two") << "Ctrl+Z brought the page back";
  EXPECT_EQ(page_texts(first).size(), 3);

  // A cover and a text on it, on the first page (the card click moved the view
  // to the second one), then Ctrl+S.
  const QByteArray original = contents(first);
  x.click(origin + at["first_page_card"]);
  pause_for_input();
  x.click(origin + at["text_button"]);
  pause_for_input();
  x.click(origin + at["cover_button"]);
  pause_for_input();
  x.click(origin + at["add_text_button"]);
  pause_for_input();
  x.type("Typed note");
  x.key("ctrl+s");
  ASSERT_TRUE(wait_for(file_changed(first, original))) << "Ctrl+S did not save the first document";

  // File > Open of the second document (Ctrl+O), typed into the file dialog.
  x.key("ctrl+o");
  const QString dialog = x.wait_for_window("Select");
  ASSERT_FALSE(dialog.isEmpty()) << "no file dialog";
  x.focus(dialog);
  pause_for_input();
  x.type(second);
  x.key("Return");
  if (x.wait_for_window("second-e2e\\.pdf").isEmpty()) {
    // The completer may take the first Return.
    x.key("Return");
  }
  const QString second_window = x.wait_for_window("second-e2e\\.pdf");
  ASSERT_FALSE(second_window.isEmpty()) << "the second document did not open";
  ASSERT_NE(second_window, window) << "a window that shows a document keeps it: the second one gets its own";
  ASSERT_FALSE(x.find_window("first-e2e\\.pdf").isEmpty()) << "the first window went away";
  keep_standalone();
  const QPoint second_origin = x.window_origin(second_window);
  x.focus(second_window);
  pause_for_input();

  // The next-window key brings the first window forward; the previous-window key goes back.
  x.key("ctrl+F6");
  EXPECT_TRUE(wait_for([&] { return x.focused_window() == window; })) << "Ctrl+F6 did not switch windows";
  x.key("ctrl+shift+F6");
  EXPECT_TRUE(wait_for([&] { return x.focused_window() == second_window; }))
      << "Ctrl+Shift+F6 did not switch back";
  x.focus(second_window);
  pause_for_input();

  // File > Open of the first document again, from the second window: the
  // window that shows it comes forward, and no second copy is opened.
  x.key("ctrl+o");
  const QString again = x.wait_for_window("Select");
  ASSERT_FALSE(again.isEmpty()) << "no file dialog";
  x.focus(again);
  pause_for_input();
  x.type(first);
  x.key("Return");
  if (!wait_for([&] { return x.find_window("Select").isEmpty(); }, 3000)) x.key("Return");
  EXPECT_TRUE(wait_for([&] { return x.focused_window() == window; }))
      << "the window that shows the file did not come forward";
  QThread::msleep(1000);
  EXPECT_EQ(x.count_windows("first-e2e\\.pdf"), 1) << "the file was opened a second time";
  EXPECT_TRUE(x.find_window("Which case").isEmpty()) << "a second copy asked for its case";
  // Back to the second window, raised over the first again.
  x.key("ctrl+F6");
  ASSERT_TRUE(wait_for([&] { return x.focused_window() == second_window; }));
  x.focus(second_window);
  pause_for_input();

  // A text on the second document, saved; then another one left unsaved.
  const QByteArray second_original = [&] {
    QFile f(second);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  x.click(second_origin + at["second_text_button"]);
  pause_for_input();
  x.click(second_origin + at["second_add_text_button"]);
  pause_for_input();
  x.type("Second note");
  x.key("ctrl+s");
  ASSERT_TRUE(wait_for(file_changed(second, second_original))) << "Ctrl+S did not save the second document";
  const QByteArray second_saved = [&] {
    QFile f(second);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  x.click(second_origin + at["third_add_text_button"]);
  pause_for_input();
  x.type("Kept note");

  // Closing the second window asks; Cancel (Escape) keeps it with its text.
  x.key("ctrl+q");
  QString question = x.wait_for_window("Unsaved Changes");
  ASSERT_FALSE(question.isEmpty()) << "closing a window with unsaved changes did not ask";
  x.focus(question);
  pause_for_input();
  x.key("Escape");
  ASSERT_TRUE(wait_for([&] { return x.find_window("Unsaved Changes").isEmpty(); }));
  pause_for_input();
  EXPECT_FALSE(x.find_window("second-e2e\\.pdf").isEmpty()) << "Cancel closed the window";
  EXPECT_EQ(QFile(second).size(), second_saved.size()) << "Cancel wrote the file";

  // Again, with Save (the default button): the second file takes its own
  // text, the window is hidden and the program goes on with the first one.
  x.focus(second_window);
  pause_for_input();
  x.key("ctrl+q");
  question = x.wait_for_window("Unsaved Changes");
  ASSERT_FALSE(question.isEmpty());
  x.focus(question);
  pause_for_input();
  x.key("Return");
  ASSERT_TRUE(wait_for(file_changed(second, second_saved))) << "Save did not write the second document";
  ASSERT_TRUE(wait_for([&] { return x.find_window("second-e2e\\.pdf").isEmpty(); }))
      << "the saved window was not hidden";
  EXPECT_EQ(x.program_.state(), QProcess::Running) << "closing one of two windows ended the program";

  // The first window: a text left unsaved, then Ctrl+Q on the last visible
  // window asks, and Don't save (after Save in the button row) ends the program.
  const QByteArray first_saved = [&] {
    QFile f(first);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  x.focus(window);
  pause_for_input();
  x.click(origin + at["first_again_add_text_button"]);
  pause_for_input();
  x.type("Unsaved note");
  // Closing its tab asks too; Cancel keeps the tab and the text.
  x.click(origin + at["first_tab_close"]);
  question = x.wait_for_window("Save Changes");
  ASSERT_FALSE(question.isEmpty()) << "closing a tab with unsaved changes did not ask";
  x.focus(question);
  pause_for_input();
  x.key("Escape");
  ASSERT_TRUE(wait_for([&] { return x.find_window("Save Changes").isEmpty(); }));
  x.focus(window);
  pause_for_input();
  x.key("ctrl+q");
  question = x.wait_for_window("Unsaved Changes");
  ASSERT_FALSE(question.isEmpty()) << "quitting with unsaved changes did not ask";
  x.focus(question);
  pause_for_input();
  x.key("Tab");
  x.key("space");
  ASSERT_TRUE(x.program_.waitForFinished(kStepMs)) << "the program did not end after Don't save";
  EXPECT_EQ(x.program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(x.program_.exitCode(), 0);
  QFile first_file(first);
  ASSERT_TRUE(first_file.open(QIODevice::ReadOnly));
  EXPECT_EQ(first_file.readAll(), first_saved) << "Don't save changed the first file";

  // The first document: the text typed on the cover is burned in (texts are
  // burned as images, so it shows as ink on the white cover); the words under
  // the cover are gone and the words beside it remain.
  const pdf::Document saved = pdf::Document::open_file(first);
  const QString text = saved.page_text(0);
  std::optional<QRectF> cover;
  for (const pdf::FilledPath& path : saved.filled_paths(0)) {
    if (is_white(path) &&
        (!cover || path.rect.width() * path.rect.height() > cover->width() * cover->height()))
      cover = path.rect;
  }
  ASSERT_TRUE(cover) << "no white cover in the saved page";
  EXPECT_EQ(saved.page_images(0).size(), 1u) << "one burned text";
  EXPECT_GT(ink_inside(saved, *cover), 20) << "the typed text is not on the cover";
  const pdf::Document before = pdf::Document::open_bytes(original);
  int covered = 0, beside = 0;
  for (int line = 0; line < 40; ++line) {
    for (int column = 0; column < 7; ++column) {
      const QString word = QStringLiteral("qa%1x%2").arg(line, 2, 10, QLatin1Char('0')).arg(column);
      const std::vector<QRectF> hits = before.search(0, word);
      if (hits.empty()) continue;
      const QRectF box = hits.front();
      if (cover->contains(box)) {
        ++covered;
        EXPECT_FALSE(text.contains(word))
            << word.toStdString() << " lies under the cover but is still in the file";
      } else if (!cover->intersects(box)) {
        ++beside;
        EXPECT_TRUE(text.contains(word)) << word.toStdString() << " lies beside the cover but went missing";
      }
    }
  }
  EXPECT_GT(covered, 0) << "the cover hides no whole word";
  EXPECT_GT(beside, 0);

  // The second document: its own two texts, nothing of the first.
  const pdf::Document other = pdf::Document::open_file(second);
  EXPECT_EQ(other.page_images(0).size(), 2u) << "the two texts of the second window";
  for (const pdf::FilledPath& path : other.filled_paths(0))
    EXPECT_FALSE(is_white(path)) << "a cover of the first document was saved into the second";

  // Nothing but the two documents is left in their folder.
  const QStringList left =
      QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, QStringList({"first-e2e.pdf", "second-e2e.pdf"}));
}

// ---------------------------------------------------------------- signing in and out

namespace {

// tolvan-service on a port nobody uses, with its data in a folder of its own.
class StandInService {
 public:
  ~StandInService() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
  bool start(const QString& home) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
    port_ = probe.serverPort();
    probe.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QStringLiteral(TOLVAN_SERVICE_PROGRAM), {"--port", QString::number(port_)});
    if (!process_.waitForStarted(kStepMs)) return false;
    return wait_for([&] {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port_);
      return socket.waitForConnected(200);
    });
  }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

 private:
  QProcess process_;
  quint16 port_ = 0;
};

// One request to the service from this process; the status, or 0 when none came.
int http_post(const QUrl& url, const QByteArray& body, const QByteArray& content_type,
              const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
  for (const auto& header : headers) request.setRawHeader(header.first, header.second);
  QNetworkReply* reply = network.post(request, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(kStepMs, &loop, &QEventLoop::quit);
  loop.exec();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  return status;
}

// The names of the cases in a case database written by the program.
QStringList case_names(const QString& database) {
  if (!QFileInfo::exists(database)) return {};
  try {
    sw::LocalStore store(database);
    QStringList names;
    for (const sw::Workspace& w : sw::WorkspaceRepository(store).list_all()) names << w.metadata.name;
    return names;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// A new user registers on the stand-in service and signs in through the window;
// a case comes to the account (a deadline made on another device arrives with its
// case); signing out rebinds the window to the signed-out account's database;
// signing in again brings the account's case back. Without a session the
// program starts on the sign-in card.
TEST(EndToEnd, SignInSignOutAndSignInAgainAgainstTheStandInService) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed; the end-to-end run needs a real X server and xdotool";
  }
  TempFolder tmp;
  tmp.write("home/.tolvan-docs/settings.json", R"({"language": "en", "workspace_profile_completed": true})");
  tmp.write("probe-home/.tolvan-docs/settings.json",
            R"({"language": "en", "workspace_profile_completed": true, "smart_workspace_enabled": false})");
  tmp.write("probe-home/.tolvan-docs/session.json",
            R"({"sessionToken": "probe", "email": "probe@example.com"})");
  tmp.mkdir("service-home");
  tmp.mkdir("phone");
  const QString home = tmp.file("home");
  const QString email = QStringLiteral("new.user@example.com");
  const QString password = QStringLiteral("correct horse 42");

  StandInService service;
  ASSERT_TRUE(service.start(tmp.file("service-home"))) << "tolvan-service did not start";
  const QByteArray form =
      "email=" + QUrl::toPercentEncoding(email) + "&password=" + QUrl::toPercentEncoding(password);
  ASSERT_EQ(http_post(QUrl(service.origin() + "/register"), form, "application/x-www-form-urlencoded",
                      {{"Origin", service.origin().toUtf8()}}),
            201)
      << "registration failed";

  // Another device of the account (the phone) leaves a deadline of a case on the service.
  AccountClient::set_base_url(service.origin());
  const QString phone_device = QStringLiteral("v1:") + QString(64, QLatin1Char('c'));
  const QJsonObject signed_in = AccountClient::login(email, password, phone_device);
  const QString phone_token = signed_in.value("sessionToken").toString();
  ASSERT_FALSE(phone_token.isEmpty());
  {
    sw::CloudSyncServiceParts parts;
    parts.store = sw::LocalStore(tmp.file("phone/workspace.db"));
    parts.client = std::make_shared<sw::WorkspaceCloudClient>(service.origin(), "/api/v1/workspace", kStepMs);
    parts.token_provider = [phone_token] { return std::optional<QJsonValue>(QJsonValue(phone_token)); };
    parts.device_id_provider = [phone_device] { return std::optional<QString>(phone_device); };
    sw::CloudSyncService phone(parts);
    ASSERT_TRUE(phone.enable());
    const sw::Workspace lease = sw::Workspace::create("Lease dispute 2024", std::nullopt, "legal", QString());
    sw::WorkspaceRepository(parts.store).save(lease);
    const sw::Deadline due =
        sw::DeadlineRepository(parts.store)
            .create(lease.workspace_id(), "File the reply", UtcTime::from_parts(2031, 5, 1, 9, 0, 0));
    phone.queue_deadline_upsert(due, QStringLiteral("Lease dispute 2024"), std::nullopt);
    const QJsonObject pushed = phone.sync_now();
    const QJsonObject push = pushed.value("push").toObject();
    ASSERT_FALSE(push.value("skipped").toBool() || push.value("ok") == QJsonValue(false))
        << "the phone's push failed: " << QJsonDocument(push).toJson().toStdString();
  }

  XSession x;
  ASSERT_TRUE(x.start_server()) << "Xvfb did not start";
  QProcessEnvironment env = x.environment(home);
  env.insert("TOLVAN_CORE_URL", service.origin());
  env.insert("TOLVAN_WEB_URL", service.origin());
  QProcess probe;
  QProcessEnvironment probe_env = x.environment(tmp.file("probe-home"));
  probe.setProcessEnvironment(probe_env);
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QStringLiteral(TOLVAN_APP_PROBE), {"--account-layout"});
  ASSERT_TRUE(probe.waitForFinished(60000));
  const QMap<QString, QPoint> at = read_layout(QString::fromUtf8(probe.readAllStandardOutput()));
  ASSERT_TRUE(at.contains("account_chip") && at["account_chip"].x() >= 0)
      << "the probe's window shows no chip";

  x.program_.setProcessEnvironment(env);
  x.program_.setProcessChannelMode(QProcess::ForwardedChannels);
  x.program_.start(QStringLiteral(TOLVAN_DOCS_PROGRAM), {});
  ASSERT_TRUE(x.program_.waitForStarted(kStepMs));
  const QString window = x.wait_for_window("Tolvan Docs");
  ASSERT_FALSE(window.isEmpty()) << "no window";
  const QString session = home + "/.tolvan-docs/session.json";
  const QString account_key = sw::account_key_from_identity(email, std::nullopt).value_or(QString());
  const QString data = home + "/.tolvan-docs/smart_workspace";
  const QString account_database = data + "/accounts/" + account_key + "/workspace.db";
  const QString signed_out_database = data + "/accounts/" + sw::LOGGED_OUT_ACCOUNT_KEY + "/workspace.db";
  QThread::msleep(1000);
  EXPECT_FALSE(QFileInfo::exists(session)) << "a first start without a session signed in on its own";

  // The sign-in card holds the focus on its e-mail field.
  const auto sign_in = [&] {
    x.focus(window);
    pause_for_input();
    x.key("ctrl+a");  // the card keeps the last e-mail
    x.type(email);
    x.key("Tab");
    x.type(password);
    x.key("Return");
    ASSERT_TRUE(wait_for([&] { return QFileInfo::exists(session); }, 3 * kStepMs))
        << "the sign-in did not finish";
  };
  sign_in();
  ASSERT_TRUE(
      wait_for([&] { return case_names(account_database).contains("Lease dispute 2024"); }, 3 * kStepMs))
      << "the account's sync did not bring the case";

  // Sign out from the account chip's menu: its last entry, then Yes. The chip
  // shares the status bar's left part with the sign-in confirmation, which goes after 3 s.
  QThread::msleep(3500);
  const QPoint origin = x.window_origin(window);
  x.focus(window);
  pause_for_input();
  x.click(origin + at["account_chip"]);
  pause_for_input();
  x.key("Up");
  x.key("Return");
  const QString confirm = x.wait_for_window("Logout");
  ASSERT_FALSE(confirm.isEmpty()) << "signing out did not ask";
  x.focus(confirm);
  pause_for_input();
  x.key("y");
  ASSERT_TRUE(wait_for([&] { return !QFileInfo::exists(session); })) << "the session stayed";
  ASSERT_TRUE(wait_for([&] { return QFileInfo(signed_out_database).dir().exists(); }))
      << "the window did not rebind to the signed-out account; accounts: "
      << QDir(data + "/accounts").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
  EXPECT_FALSE(case_names(signed_out_database).contains("Lease dispute 2024"))
      << "the account's case leaked into the signed-out database";

  // The card does not keep the password for the next person.
  // Signing in again: the account's own database and its case.
  sign_in();
  EXPECT_TRUE(case_names(account_database).contains("Lease dispute 2024")) << "the case is gone";
  const auto stored = [&] {
    QFile f(session);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
  }();
  EXPECT_EQ(stored.value("email").toString(), email);

  x.focus(window);
  pause_for_input();
  x.key("ctrl+q");
  ASSERT_TRUE(x.program_.waitForFinished(kStepMs)) << "the program did not end";
  EXPECT_EQ(x.program_.exitCode(), 0);
}

// A case's document opens within its case, the rail shows the case (its first
// background sync links a file added to the folder), a deadline added from the
// panel's Dates section is stored, and after a restart the panel lists it: a
// double click on its row marks it done.
TEST(EndToEnd, ACasesPanelShowsItsDocumentsAndKeepsAPanelDeadlineAcrossARestart) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed; the end-to-end run needs a real X server and xdotool";
  }
  TempFolder tmp;
  const char* settings = R"({"language": "en", "workspace_profile_completed": true})";
  tmp.write("home/.tolvan-docs/settings.json", settings);
  tmp.write("probe-home/.tolvan-docs/settings.json", settings);
  // A session without an identity: the signed-in view on the data without an account key.
  for (const char* folder : {"home", "probe-home"})
    tmp.write(QString::fromLatin1(folder) + "/.tolvan-docs/session.json", R"({"sessionToken": "e2e"})");
  const QString home = tmp.file("home");
  const QString probe_home = tmp.file("probe-home");
  const testpdf::PdfBuilder claim_pdf = testpdf::PdfBuilder().labelled_page("Statement of claim");
  // The case for the program: its folder's claim is linked, the exhibit comes later;
  // a later deadline gives its panel the same strip as the probe's.
  const QString folder = tmp.mkdir("cases/Levi v Cohen");
  const QString claim = folder + "/claim.pdf";
  claim_pdf.write(claim);
  const QString case_id = with_case_service(home, [&](sw::WorkspaceService& s) {
    const QString id = s.open_folder(folder).workspace.workspace_id();
    s.add_deadline(id, QStringLiteral("Appeal"), UtcTime::from_parts(2031, 1, 1, 9, 0, 0));
    return id;
  });
  ASSERT_FALSE(case_id.isEmpty());
  testpdf::PdfBuilder().labelled_page("Exhibit A").write(folder + "/exhibit.pdf");
  // The probe's own case, alike.
  const QString probe_folder = tmp.mkdir("probe-cases/Levi v Cohen");
  claim_pdf.write(probe_folder + "/claim.pdf");
  with_case_service(probe_home, [&](sw::WorkspaceService& s) {
    const QString id = s.open_folder(probe_folder).workspace.workspace_id();
    s.add_deadline(id, QStringLiteral("Probe"), UtcTime::from_parts(2031, 1, 1, 9, 0, 0));
    return 0;
  });

  XSession x;
  ASSERT_TRUE(x.start_server()) << "Xvfb did not start";
  QProcess probe;
  probe.setProcessEnvironment(x.environment(probe_home));
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QStringLiteral(TOLVAN_APP_PROBE), {"--panel-layout", probe_folder + "/claim.pdf"});
  ASSERT_TRUE(probe.waitForFinished(60000));
  ASSERT_EQ(probe.exitCode(), 0) << "the probe's rail did not open on its case";
  const QMap<QString, QPoint> at = read_layout(QString::fromUtf8(probe.readAllStandardOutput()));
  for (const char* name : {"deadlines_section", "add_deadline_button", "first_deadline_row"})
    ASSERT_TRUE(at.contains(name) && at[name].x() >= 0) << name << " is not shown in the probe's panel";

  const auto linked_names = [&] {
    return with_case_service(home, [&](sw::WorkspaceService& s) {
      QStringList names;
      for (const sw::WorkspaceDocument& d : s.list_workspace_documents(case_id)) names << d.display_name;
      return names;
    });
  };
  const auto panel_deadline = [&]() -> std::optional<sw::Deadline> {
    return with_case_service(home, [&](sw::WorkspaceService& s) -> std::optional<sw::Deadline> {
      for (const sw::Deadline& d : s.load_snapshot(case_id, std::nullopt, false, false).deadlines)
        if (d.title == QLatin1String("Hearing e2e")) return d;
      return std::nullopt;
    });
  };
  ASSERT_EQ(linked_names(), QStringList{"claim.pdf"});

  const auto start_program = [&] {
    x.program_.setProcessEnvironment(x.environment(home));
    x.program_.setProcessChannelMode(QProcess::ForwardedChannels);
    x.program_.setWorkingDirectory(folder);
    x.program_.start(QStringLiteral(TOLVAN_DOCS_PROGRAM), {"claim.pdf"});
    EXPECT_TRUE(x.program_.waitForStarted(kStepMs));
    const QString window = x.wait_for_window("claim\\.pdf");
    EXPECT_FALSE(window.isEmpty()) << "the case's document did not open";
    QThread::msleep(1000);
    EXPECT_TRUE(x.find_window("Which case").isEmpty()) << "a document of a known case asked for its case";
    x.focus(window);
    pause_for_input();
    x.key("ctrl+shift+w");  // View > Smart Workspace
    pause_for_input();
    return window;
  };

  const QString window = start_program();
  ASSERT_FALSE(window.isEmpty());
  // Binding the case starts its first folder sync: the exhibit joins the case.
  EXPECT_TRUE(wait_for([&] { return linked_names().contains("exhibit.pdf"); }))
      << "the rail did not show the case (its folder was not synced)";
  const QPoint origin = x.window_origin(window);
  x.click(origin + at["deadlines_section"]);
  pause_for_input();
  x.click(origin + at["add_deadline_button"]);
  const QString dialog = x.wait_for_window("Add deadline");
  ASSERT_FALSE(dialog.isEmpty()) << "the panel's add-deadline button opened nothing";
  x.focus(dialog);
  pause_for_input();
  x.type("Hearing e2e");
  x.key("Return");
  ASSERT_TRUE(wait_for([&] { return panel_deadline().has_value(); })) << "the deadline was not stored";
  EXPECT_FALSE(panel_deadline()->is_completed);
  x.focus(window);
  pause_for_input();
  x.key("ctrl+q");
  ASSERT_TRUE(x.program_.waitForFinished(kStepMs)) << "the program did not end on Ctrl+Q";

  // After a restart the panel lists the deadline, first as the earlier one: a double
  // click on its row marks it done.
  const QString again = start_program();
  ASSERT_FALSE(again.isEmpty());
  const QPoint origin_again = x.window_origin(again);
  x.click(origin_again + at["deadlines_section"]);
  pause_for_input();
  const QPoint row = origin_again + at["first_deadline_row"];
  x.xdotool({"mousemove", QString::number(row.x()), QString::number(row.y()), "click", "--repeat", "2", "1"});
  EXPECT_TRUE(wait_for([&] { return panel_deadline() && panel_deadline()->is_completed; }))
      << "the deadline added before the restart is not listed in the panel";
  x.focus(again);
  pause_for_input();
  x.key("ctrl+q");
  EXPECT_TRUE(x.program_.waitForFinished(kStepMs));
}
