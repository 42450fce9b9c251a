// What the workspace panel's controller asks of the window.
#include "core/app/window/panel_host.h"

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "controllers/document/word_conversion.h"
#include "controllers/pdf_controller.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/document_session_bridge.h"

sw::Translator CasePanelHost::host_translator() const { return window_.translator(); }
void CasePanelHost::show_status_text(const QString& text) { window_.side_show_status_text(text); }

bool CasePanelHost::has_session_bridge() const { return side_.bridge() != nullptr; }
std::optional<QString> CasePanelHost::bridge_active_case() const {
  return side_.bridge() ? side_.bridge()->active_workspace_id() : std::nullopt;
}
void CasePanelHost::set_bridge_active_case(const std::optional<QString>& workspace_id) {
  if (side_.bridge()) side_.bridge()->set_active_workspace_id(workspace_id);
}
std::optional<QString> CasePanelHost::bridge_pending_file_path() const {
  return side_.bridge() ? side_.bridge()->pending_file_path() : std::nullopt;
}
void CasePanelHost::set_bridge_pending_file_path(const std::optional<QString>& path) {
  if (side_.bridge()) side_.bridge()->set_pending_file_path(path);
}
void CasePanelHost::prompt_organize_current_document() {
  if (side_.bridge()) side_.bridge()->prompt_organize_current_document();
}
void CasePanelHost::open_case_file_in_new_window(const QString& path, const QString& workspace_id) {
  if (side_.bridge()) side_.bridge()->open_case_file_in_new_window(path, workspace_id);
}
void CasePanelHost::suppress_case_ownership_prompt() { side_.ownership_prompt_suppressed() = true; }

bool CasePanelHost::has_open_document() const { return window_.side_has_open_document(); }
bool CasePanelHost::has_pdf_controller() const { return window_.side_pane().pdf_controller() != nullptr; }
QString CasePanelHost::current_file_path() const {
  PDFController* pdf = window_.side_pane().pdf_controller();
  return pdf ? pdf->current_file_path : QString();
}
QString CasePanelHost::original_file_path() const {
  PDFController* pdf = window_.side_pane().pdf_controller();
  return pdf ? pdf->original_file_path : QString();
}
void CasePanelHost::set_open_document_paths(const QString& current, const QString& original) {
  PDFController* pdf = window_.side_pane().pdf_controller();
  if (!pdf) return;
  pdf->current_file_path = current;
  pdf->original_file_path = original;
}
void CasePanelHost::show_open_document_renamed(const QString&) {}
bool CasePanelHost::prepare_open_document() { return true; }
bool CasePanelHost::load_pdf_file(const QString& path) { return window_.load_pdf_here(path) != nullptr; }
bool CasePanelHost::open_document_path(const QString& path, bool in_place, bool force_in_place) {
  return window_.open_document_path(path, in_place, force_in_place);
}
bool CasePanelHost::open_document_for_deadline(const QString& path, const std::optional<QString>& workspace_id) {
  side_.open_document_for_deadline(path, workspace_id);
  return true;
}
bool CasePanelHost::has_window_manager() const { return window_.registry() != nullptr; }
bool CasePanelHost::close_open_document() { return false; }
bool CasePanelHost::attach_files_to_current_document(const QStringList&) { return false; }

bool CasePanelHost::has_case_tabs() const { return side_.case_tabs() != nullptr; }
void CasePanelHost::open_case_in_tab(const QString& workspace_id, const QString& document_path) {
  if (side_.case_tabs()) side_.case_tabs()->open_case(workspace_id, document_path);
}

QString CasePanelHost::default_work_folder() const { return window_.default_work_folder(); }
std::optional<sw::WorkspaceSnapshot> CasePanelHost::offer_locate_case_folder(
    const QString& workspace_id, const QString& case_label, const std::optional<QString>& previous_path) {
  return side_.offer_locate_case_folder(side_.case_service(), workspace_id, case_label, previous_path);
}
bool CasePanelHost::show_workspace_panel(const sw::WorkspaceSnapshot* snapshot) {
  side_.show_case_rail(snapshot);
  return true;
}

QJsonArray CasePanelHost::custom_blueprints() const { return {}; }
void CasePanelHost::append_custom_blueprint(const platform::Json&) {}

void CasePanelHost::acknowledge_deadline(const QString&) {}

std::optional<WorkspacePanelControllerHost::TagAnchor> CasePanelHost::viewport_tag_anchor() const {
  return std::nullopt;
}
bool CasePanelHost::scroll_to_tag(int, double, double) { return false; }

// ---- opening documents (fileops) ----
// The router's converter: the same worker and busy dialog as the window's other opens.
QString CasePanelHost::convert_word_document(const QString& path) {
  const word_conversion::Converter converter =
      side_.router() ? side_.router()->convert_word : word_conversion::Converter();
  return word_conversion::convert_in_background(window_.window_widget(), path,
                                                window_.t(QStringLiteral("Loading file...")),
                                                window_.t(QStringLiteral("Cancel")), converter);
}
// ---- end opening documents ----
