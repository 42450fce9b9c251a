#pragma once
// Real main windows with the case workspace on, each test on its own account
// data root (a fresh HOME), a scripted prompter and documents in temporary folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <vector>

#include "controllers/case_folder_sync_runner.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_page_tags.h"
#include "platform/paths.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"
#include "smart_workspace/presentation/views/dialogs/create_case_folder_dialog.h"
#include "support/event_loop.h"
#include "support/owned_windows.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"

namespace bridgetest {

using testsupport::drain;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_home_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toUtf8());
    testsupport::write_settings(
        {{"smart_workspace_enabled", true}, {"language", "en"}, {"workspace_profile_completed", true}});
  }
  void TearDown() override {
    wait_for_case_folder_texts();  // a sync's texts are read after it, on a pool thread
    windows.close_all();
    qputenv("HOME", old_home_);
  }

  TolvanDocsApp* new_window() {
    TolvanDocsApp* w = windows.make();
    EXPECT_NE(w->case_side()->bridge(), nullptr);
    return w;
  }
  // A window manager whose new windows the test owns; bridges' delays shortened.
  void manage(TolvanDocsApp* w) {
    if (!manager) {
      manager = std::make_unique<WindowManager>();
      manager->window_factory = [this] { return new_window(); };
      manager->discard_window = [](DocumentWindow*) {};  // deleted with the test
      manager->available_geometry = [](QWidget*, QWidget*) {
        return std::optional<QRect>(QRect(0, 0, 1600, 1000));
      };
    }
    w->set_registry(manager.get());
    manager->register_window(w);
    fast(w);
  }
  static void fast(TolvanDocsApp* w) {
    if (!w->case_side()->bridge()) return;
    w->case_side()->bridge()->moved_case_bind_delay_ms = 0;
    w->case_side()->bridge()->moved_notice_delay_ms = 0;
    w->case_side()->bridge()->case_window_notice_delay_ms = 0;
  }

  // A PDF whose bytes no other test file shares (its digest names it).
  QString make_pdf(const QString& relative) {
    const QString path = docs.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    testpdf::PdfBuilder().labelled_page(relative).write(path);
    return path;
  }
  // A case another account on this machine made of the folder "Cohen" (claim.pdf and
  // an empty subfolder "exhibits"), in that account's own database, with its marker's
  // bytes and the folder's listing as they were made.
  struct OtherAccountsCase {
    sw::SmartWorkspaceContext account;
    QString folder;
    QString id;
    QString nested;
    QByteArray marker_before;
    QStringList files_before;
  };
  OtherAccountsCase other_accounts_case() {
    OtherAccountsCase made{
        sw::create_smart_workspace_context(QString("e_anna_example.com_0a0b0c0d0e0f")), {}, {}, {}, {}, {}};
    make_pdf("Cohen/claim.pdf");
    made.folder = docs.file("Cohen");
    made.id = made.account.workspace_service->open_folder(made.folder).workspace.workspace_id();
    made.nested = docs.mkdir("Cohen/exhibits");
    made.marker_before = marker_bytes(made.folder);
    made.files_before = listing(made.folder);
    return made;
  }
  static QByteArray marker_bytes(const QString& folder) {
    QFile marker(folder + "/" + sw::CASE_MARKER_FILENAME);
    return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
  }
  // Every file and folder below the folder, sorted.
  static QStringList listing(const QString& folder) {
    QStringList names;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      names << it.next();
    names.sort();
    return names;
  }
  static sw::WorkspaceService& service(TolvanDocsApp* w) {
    return *w->case_side()->workspace_context()->workspace_service;
  }
  static DocumentSessionBridge& bridge(TolvanDocsApp* w) { return *w->case_side()->bridge(); }
  static QString shown(TolvanDocsApp* w) {
    return w->document_pane()->pdf_controller() && w->document_pane()->pdf_controller()->has_document()
               ? w->document_pane()->pdf_controller()->current_file_path()
               : QString();
  }
  // Loads in this window (the loader queues the case decision), then lets it run.
  static void open(TolvanDocsApp* w, const QString& path) {
    w->load_pdf_file(path, true);
    drain();
  }
  // A case made from a folder under the documents folder.
  QString make_case(TolvanDocsApp* w, const QString& folder) {
    return service(w).open_folder(docs.mkdir(folder)).workspace.workspace_id();
  }

  int dialog_count() const {
    int n = 0;
    for (const auto& call : prompter.calls()) n += call.kind == testsupport::ScriptedPrompter::Kind::Dialog;
    return n;
  }
  // Presses an answer of the next ownership question; seen receives the dialog's buttons.
  struct SeenPrompt {
    bool asked = false;
    bool add_to_current = false;
    bool switch_to_owner = false;
    QString intro;
  };
  void answer_ownership(CaseOwnershipChoice choice, SeenPrompt* seen = nullptr) {
    prompter.answer_dialog(1, [choice, seen](QObject* object) {
      auto* dialog = qobject_cast<CaseOwnershipDialog*>(object);
      ASSERT_NE(dialog, nullptr);
      if (seen) {
        seen->asked = true;
        seen->add_to_current = dialog->add_to_current_button != nullptr;
        seen->switch_to_owner = dialog->switch_to_owner_button != nullptr;
        seen->intro = dialog->intro_label->text();
      }
      QPushButton* button = nullptr;
      switch (choice) {
        case CaseOwnershipChoice::ADD_TO_CURRENT:
          button = dialog->add_to_current_button;
          break;
        case CaseOwnershipChoice::SWITCH_TO_OWNER:
          button = dialog->switch_to_owner_button;
          break;
        case CaseOwnershipChoice::CHOOSE_EXISTING_CASE:
          button = dialog->choose_folder_button;
          break;
        case CaseOwnershipChoice::CREATE_NEW_FOLDER:
          button = dialog->create_folder_button;
          break;
        case CaseOwnershipChoice::KEEP_STANDALONE:
          button = dialog->keep_standalone_button;
          break;
      }
      ASSERT_NE(button, nullptr);
      button->click();
    });
  }
  void answer_create_folder(const QString& name, const QString& parent) {
    prompter.answer_dialog(1, [name, parent](QObject* object) {
      auto* dialog = qobject_cast<CreateCaseFolderDialog*>(object);
      ASSERT_NE(dialog, nullptr);
      dialog->name_edit->setText(name);
      dialog->parent_edit->setText(parent);
    });
  }

  testsupport::TempFolder home_;
  QByteArray old_home_;
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  testsupport::TempFolder docs;
  std::unique_ptr<WindowManager> manager;
  testsupport::OwnedWindows windows;
};

}  // namespace bridgetest
