#pragma once
// The workspace panel's controller on a real panel and a case service over a fresh
// database, with a fake window (FakePanelHost) that records what the controller
// asks of it, a scripted prompter, and the controller's waits run by hand.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/seam.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/presentation/shown_document.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/deadline_fixtures.h"
#include "support/event_loop.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"

namespace panel_controller_tests {

// A window as the controller sees it. Every step is recorded; answers are fields the
// test sets. Helpers that need more add their own block at the end.
class FakePanelHost : public WorkspacePanelControllerHost {
 public:
  // ---- answers ----
  bool bridge = true;
  std::optional<QString> active_case;
  std::optional<QString> pending_path;
  bool open_document = false;
  bool pdf_controller = true;
  QString current_path;
  QString original_path;
  bool prepare_answer = true;
  bool load_answer = true;
  bool open_path_answer = true;
  bool takes_deadline_opening = false;
  bool window_manager = false;
  bool close_answer = true;
  bool attach_answer = true;
  bool case_tabs = false;
  QString work_folder;
  std::optional<sw::WorkspaceSnapshot> located_snapshot;
  bool rail = true;
  bool settings = true;
  QJsonArray blueprints;
  std::optional<ShownDocument::Anchor> anchor;

  // ---- what was asked ----
  QStringList status_texts;
  int organize_prompts = 0;
  std::vector<std::pair<QString, QString>> new_window_opens;  // (path, case)
  int ownership_suppressions = 0;
  QStringList renamed_to;  // show_open_document_renamed
  int prepare_calls = 0;
  QStringList loaded;
  QStringList opened_paths;  // through the window's router
  std::vector<std::pair<QString, std::optional<QString>>> deadline_opens;
  int close_calls = 0;
  std::vector<QStringList> attached;
  std::vector<std::pair<QString, QString>> tab_opens;  // (case, path)
  std::vector<std::tuple<QString, QString, std::optional<QString>>> locate_offers;
  std::vector<std::optional<QString>> shown_panels;  // the bound case id, none for the pending view
  std::vector<platform::Json> appended_blueprints;
  QStringList acknowledged;

  void show_status_text(const QString& text) override { status_texts << text; }

  PanelCaseBridge* case_bridge() const override {
    return bridge ? const_cast<Bridge*>(&fake_bridge) : nullptr;
  }

  bool opens(OpenFileRequest::Way way) const override {
    switch (way) {
      case OpenFileRequest::Way::CaseTab:
        return case_tabs;
      case OpenFileRequest::Way::NewWindow:
        return window_manager;
      case OpenFileRequest::Way::Deadline:
        return takes_deadline_opening;
      default:
        return true;
    }
  }
  OpenOutcome open_file(const OpenFileRequest& request) override {
    const auto outcome = [](bool opened) { return opened ? OpenOutcome::Opened : OpenOutcome::Failed; };
    const QString& path = request.path;
    switch (request.way) {
      case OpenFileRequest::Way::InPlace:
        ++prepare_calls;
        if (!prepare_answer) return OpenOutcome::Cancelled;
        take_case(request.workspace_id);
        loaded << path;
        return outcome(load_answer);
      case OpenFileRequest::Way::Routed:
        take_case(request.workspace_id);
        opened_paths << path;
        return outcome(open_path_answer);
      case OpenFileRequest::Way::CaseTab:
        tab_opens.emplace_back(request.workspace_id.value_or(QString()), path);
        return outcome(tab_open_answer);
      case OpenFileRequest::Way::NewWindow:
        new_window_opens.emplace_back(path, request.workspace_id.value_or(QString()));
        return OpenOutcome::Opened;
      case OpenFileRequest::Way::Deadline:
        deadline_opens.emplace_back(path, request.workspace_id);
        return OpenOutcome::Opened;
    }
    return OpenOutcome::Failed;
  }
  // The case of a file opened here becomes the window's, with no ownership question.
  void take_case(const std::optional<QString>& id) {
    if (!id || !bridge) return;
    active_case = id;
    ++ownership_suppressions;
  }

  // The shown document follows a file named exactly as it is.
  bool follow_shown_document(const QString& old_path, const QString& new_path) override {
    if (old_path.isEmpty() || (current_path != old_path && original_path != old_path)) return false;
    if (original_path.isEmpty() || original_path == old_path) original_path = new_path;
    current_path = new_path;
    return true;
  }
  void show_open_document_renamed(const QString& new_path) override { renamed_to << new_path; }
  QStringList background_paths;  // the files of the background tabs
  std::vector<std::pair<QString, QString>> followed_elsewhere;
  QStringList background_document_paths() const override { return background_paths; }
  void follow_case_file_elsewhere(const QString& old_path, const QString& new_path) override {
    followed_elsewhere.emplace_back(old_path, new_path);
  }
  bool close_open_document() override {
    ++close_calls;
    if (close_answer) open_document = false;
    return close_answer;
  }
  bool attach_files_to_current_document(const QStringList& paths) override {
    attached.push_back(paths);
    return attach_answer;
  }

  bool tab_open_answer = true;

  QString default_work_folder() const override { return work_folder; }
  std::optional<sw::WorkspaceSnapshot> offer_locate_case_folder(
      const QString& id, const QString& label, const std::optional<QString>& previous) override {
    locate_offers.emplace_back(id, label, previous);
    return located_snapshot;
  }
  bool show_workspace_panel(const sw::WorkspaceSnapshot* snapshot) override {
    if (!rail) return false;
    shown_panels.push_back(snapshot ? std::optional<QString>(snapshot->workspace.workspace_id())
                                    : std::nullopt);
    return true;
  }

  std::optional<QJsonArray> custom_blueprints() const override {
    return settings ? std::optional<QJsonArray>(blueprints) : std::nullopt;
  }
  void append_custom_blueprint(const platform::Json& blueprint) override {
    appended_blueprints.push_back(blueprint);
  }

  void acknowledge_deadline(const QString& id) override { acknowledged << id; }

  // ---- case file operations (fileops) ----
  // ---- end case file operations ----

  // ---- opening documents (fileops) ----
  // The converter's answer: a PDF path, or an error it throws (CancelledError for Cancel).
  std::function<QString(const QString&)> convert_word;
  QStringList converted;
  QString convert_word_document(const QString& path) override {
    converted << path;
    return convert_word ? convert_word(path) : QString();
  }
  // ---- end opening documents ----

  // ---- reply drafting (replypanel) ----
  // ---- end reply drafting ----

  // The window's case bridge, on the answers and records above.
  class Bridge : public PanelCaseBridge {
   public:
    explicit Bridge(FakePanelHost& host) : host_(host) {}
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) { return *this; }
    const std::optional<QString>& active_workspace_id() const override { return host_.active_case; }
    void set_active_workspace_id(const std::optional<QString>& id) override { host_.active_case = id; }
    const std::optional<QString>& pending_file_path() const override { return host_.pending_path; }
    void set_pending_file_path(const std::optional<QString>& path) override { host_.pending_path = path; }
    bool follow_moved_document(const QString& path) override {
      host_.pending_path = path;
      return false;
    }
    void prompt_organize_current_document() override { ++host_.organize_prompts; }

   private:
    FakePanelHost& host_;
  };
  Bridge fake_bridge{*this};

  // The window's shown document, read from the answers above.
  class Shown : public ShownDocument {
   public:
    explicit Shown(const FakePanelHost& host) : host_(host) {}
    // A host assigned anew keeps its own answers behind it.
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) { return *this; }
    bool shows_document() const override { return host_.open_document; }
    bool has_document_controller() const override { return host_.pdf_controller; }
    QString current_path() const override { return host_.current_path; }
    QString original_path() const override { return host_.original_path; }
    int page_count() const override { return 0; }
    std::optional<Anchor> viewport_anchor() const override { return host_.anchor; }
    std::optional<int> shown_page_of_file_page(int index) const override { return index; }
    std::optional<int> file_page_of_shown_page(int index) const override { return index; }

   private:
    const FakePanelHost& host_;
  };
  Shown shown{*this};
};

// A panel, its controller, a case service on a fresh database and the fake window.
// Waits the controller asks for (run_later) are queued and run by run_waits().
class PanelControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sw::WorkspaceServiceParts parts;
    parts.store = sw::LocalStore(tmp.file("case.db"));
    service = std::make_shared<sw::WorkspaceService>(std::move(parts));
    panel = std::make_unique<WorkspacePanel>(deadline_tests::english(), nullptr, QStringLiteral("en"));
    controller = new WorkspacePanelController(panel.get(), service, {}, &host);
    controller->set_shown_document(&host.shown);
    controller->run_later = [this](int ms, std::function<void()> fn) {
      waits.emplace_back(ms, std::move(fn));
    };
  }
  void TearDown() override {
    panel.reset();
    testsupport::drain();
  }

  // Runs the queued waits (and those they queue) in order; gives their delays.
  std::vector<int> run_waits() {
    std::vector<int> delays;
    while (!waits.empty()) {
      auto [ms, fn] = std::move(waits.front());
      waits.pop_front();
      delays.push_back(ms);
      fn();
    }
    return delays;
  }
  // Drops the queued waits without running them.
  void drop_waits() { waits.clear(); }

  // A case with a real folder (under the temporary folder) holding the given files.
  sw::WorkspaceSnapshot make_case_with_folder(const QString& name, const QStringList& files = {},
                                              bool sync = false) {
    const QString folder = tmp.mkdir(name);
    for (const QString& f : files) tmp.write(name + QLatin1Char('/') + f, f.toUtf8());
    return service->open_folder(folder, std::nullopt, sync);
  }
  sw::WorkspaceSnapshot make_case(const QString& name) { return service->create_workspace(name); }

  testsupport::TempFolder tmp;
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> prompter_seam{prompter};
  std::shared_ptr<sw::WorkspaceService> service;
  std::unique_ptr<WorkspacePanel> panel;
  WorkspacePanelController* controller = nullptr;  // a child of the panel
  FakePanelHost host;
  std::deque<std::pair<int, std::function<void()>>> waits;
};

// Lets the background folder sync finish and its result arrive.
inline void finish_folder_sync() {
  QThreadPool::globalInstance()->waitForDone();
  testsupport::drain();
}

inline QStringList titles_of_tasks(const sw::WorkspaceSnapshot& s) {
  QStringList out;
  for (const sw::Task& t : s.tasks) out << t.title;
  return out;
}

}  // namespace panel_controller_tests
