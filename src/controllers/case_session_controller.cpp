#include "controllers/case_session_controller.h"

#include "controllers/document/document_session_controller.h"
#include "core/app/tolvan_docs_app.h"

CaseSessionController::CaseSessionController(TolvanDocsApp& window, QObject* parent)
    : QObject(parent), window_(&window) {}

std::optional<CaseSession> CaseSessionController::active_session() const {
  return _active_id ? _find_by_id(*_active_id) : std::nullopt;
}
void CaseSessionController::refresh_bar() {}
void CaseSessionController::capture_active_state() {}
void CaseSessionController::register_open_document(const std::optional<QString>&) {}
void CaseSessionController::sync_from_app_state() {}
void CaseSessionController::open_case(const QString&, const std::optional<QString>&, bool, bool) {}
void CaseSessionController::activate_tab(const QString&, const std::optional<QString>&) {}
void CaseSessionController::activate_tab_for_workspace(const QString&, const std::optional<QString>&) {}
void CaseSessionController::close_tab(const QString&) {}
void CaseSessionController::request_open_case_dialog(std::optional<bool>) {}
void CaseSessionController::clear_sessions() {}
std::optional<CaseSession> CaseSessionController::_find_by_workspace(const QString& workspace_id) const {
  for (const auto& s : sessions_)
    if (s.workspace_id == workspace_id) return s;
  return std::nullopt;
}
std::optional<CaseSession> CaseSessionController::_find_by_document(const std::optional<QString>&) const {
  return std::nullopt;
}
std::optional<CaseSession> CaseSessionController::_find_by_id(const QString& tab_id) const {
  for (const auto& s : sessions_)
    if (s.tab_id == tab_id) return s;
  return std::nullopt;
}
