// The window's work environment: the one-time onboarding question, the profile
// settings, and the workspace settings entries (cloud sync, importing cases).
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "controllers/case_folder_sync_runner.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_onboarding_dialog.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_settings_dialog.h"

void TolvanDocsApp::apply_workspace_profile(bool completed) {
  if (completed) settings.workspace_profile_completed = true;
  _save_settings_quietly();
  if (!smart_workspace_enabled) return;
  // The workspace panel and its controller take the environment here once the window
  // has them (the panel's environment, then the controller's catalogues and bound case).
}

void TolvanDocsApp::maybe_show_workspace_profile_onboarding() {
  if (settings.workspace_profile_completed || _workspace_onboarding_open) return;
  // Another window may have had the answer since this one read its settings.
  const AppSettings stored = AppSettings::load();
  if (stored.workspace_profile_completed) {
    settings.workspace_profile_completed = true;
    settings.workspace_profile = stored.workspace_profile;
    return;
  }
  // A window closed (hidden) right after its signed-in view asks nothing until it shows again.
  if (!isVisible()) return;
  // Another question is open (the case of a document just opened), or a case folder
  // sync waits with its progress: this one follows once that is over instead of
  // stacking over it.
  if (QApplication::activeModalWidget() || case_folder_sync_running()) {
    QTimer::singleShot(profile_question_retry_ms, this, [this] {
      platform::guarded("WORK_PROFILE", [this] { maybe_show_workspace_profile_onboarding(); });
    });
    return;
  }

  _workspace_onboarding_open = true;
  WorkspaceProfileOnboardingDialog dialog(translator(), theme_manager.get(), this);
  const int code = platform::prompter().exec_dialog(&dialog);
  _workspace_onboarding_open = false;
  // Closed without an answer: asked again at the next signed-in view.
  if (code != QDialog::Accepted) return;
  settings.workspace_profile = dialog.result_profile;
  settings.touch(QStringLiteral("workspace_profile"));
  apply_workspace_profile(true);
}

void TolvanDocsApp::show_workspace_profile_settings() {
  const QString language = current_language.isEmpty() ? settings.language : current_language;
  WorkspaceProfileSettingsDialog dialog(translator(), settings.workspace_profile, language,
                                        theme_manager.get(), this);
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  const QString chosen_language = dialog.selected_language();
  if (chosen_language != language) on_language_changed(chosen_language);
  settings.workspace_profile = dialog.result_profile;
  settings.touch(QStringLiteral("workspace_profile"));
  apply_workspace_profile(true);
}

void TolvanDocsApp::show_cloud_sync_settings() {
  // The sync settings run on the account's cloud sync service; the window has none
  // yet (no context, or a context whose sync service the account side has not made),
  // so the entry says the workspace cannot sync.
  platform::prompter().information(this, t("Cloud sync settings title"),
                                   t("Cloud sync error workspace disabled"));
}

void TolvanDocsApp::show_import_cases_from_folder_settings() {
  if (!smart_workspace_context || !smart_workspace_context->workspace_service) {
    platform::prompter().information(this, t("Import cases settings title"),
                                     t("Cloud sync error workspace disabled"));
    return;
  }
  ImportCasesFromFolderDialog dialog(translator(), smart_workspace_context->workspace_service,
                                     theme_manager.get(), this);
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  refresh_home_work_context();
  platform::prompter().information(this, t("Import cases settings title"), t("Import cases open find hint"));
}
