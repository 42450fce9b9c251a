#pragma once
// Drafting a legal reply from the case panel, one part of the panel's controller: the
// reply kind, the case's Word templates and what is known of the case as the form's
// defaults, the draft written through the case service and opened in Word. It reads
// and refreshes the bound case through PanelBoundCase, tells the Dates section's part
// of the draft and opens files through the opening part.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <utility>

class PanelBoundCase;
class PanelDeadlines;
class PanelOpening;
class WorkspacePanel;
namespace sw {
class WorkspaceService;
struct WorkspaceSnapshot;
}  // namespace sw

class PanelReplyDrafting {
 public:
  PanelReplyDrafting(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelDeadlines& deadlines,
                     PanelOpening& opening);

  // Without a kind and without a title, the kinds' menu is offered first.
  void on_generate_legal_reply(const std::optional<QString>& request_title = std::nullopt,
                               const std::optional<QString>& reply_type = std::nullopt);
  // (label, path) of the case's Word templates for the kind, the system's first.
  QList<std::pair<QString, QString>> collect_docx_templates(
      const QString& workspace_id, const std::optional<QString>& reply_type = std::nullopt);
  // "word", "docs" or none (cancelled).
  std::optional<QString> ask_open_word_or_docs(
      const QString& file_path, const QString& title_key = QStringLiteral("Open Word file title"),
      const QString& ask_key = QStringLiteral("Open Word file ask"));
  void offer_open_reply_draft(const QString& file_path, const QString& workspace_id = QString());
  void open_reply_in_word(const QString& file_path, const QString& workspace_id = QString());

 private:
  void _show_legal_reply_type_menu();
  QString _infer_legal_reply_language(const sw::WorkspaceSnapshot& snapshot);
  // A court reply's defaults from the case: the newest decision (read, OCR allowed)
  // with the ranked decision choices, and the office style of its earlier Word files.
  void _read_case_for_court_reply(const QString& workspace_id,
                                  const QList<std::pair<QString, QString>>& templates, QVariantMap& defaults,
                                  QList<QPair<QString, QString>>& decision_choices);
  sw::WorkspaceService* service() const;
  QString t(const QString& key) const;
  // The given case, else the bound one.
  std::optional<QString> case_or_bound(const QString& workspace_id) const;

  WorkspacePanel& panel_;
  PanelBoundCase& bound_case_;
  PanelDeadlines& deadlines_;
  PanelOpening& opening_;
  // The receiver of the kinds' menu's actions: they end with this part.
  QObject receiver_;
};
