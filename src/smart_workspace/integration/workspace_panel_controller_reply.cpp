// Drafting a legal reply from the panel.
#include "smart_workspace/integration/workspace_panel_controller.h"

void WorkspacePanelController::_on_generate_legal_reply(const std::optional<QString>&,
                                                        const std::optional<QString>&) {}
void WorkspacePanelController::_show_legal_reply_type_menu() {}
// The list is empty for every case, so a caller cannot count on a first entry.
QList<std::pair<QString, QString>> WorkspacePanelController::_collect_docx_templates(
    const QString&, const std::optional<QString>&) {
  return {};
}
// The snapshot is not read: the answer is "he" for every case.
QString WorkspacePanelController::_infer_legal_reply_language(const sw::WorkspaceSnapshot&) {
  return QStringLiteral("he");
}
// No choice comes back, whatever the arguments; a caller has to handle the empty optional.
std::optional<QString> WorkspacePanelController::_ask_open_word_or_docs(const QString&, const QString&,
                                                                        const QString&) {
  return std::nullopt;
}
void WorkspacePanelController::_offer_open_reply_draft(const QString&, const QString&) {}
void WorkspacePanelController::_open_reply_in_word(const QString&, const QString&) {}
