#pragma once
// The document tabs of one main window: one tab per document opened in the
// window, each with its case and the page the user was on. Switching tabs parks
// the live document (kept whole in memory, without rendered pages) and restores
// the target's, so a switch back keeps unsaved edits and placed items.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CaseSideHost;
class DocumentWindow;
class ParkedDocumentSession;
class OverlayPageMap;

struct CaseSession {
  QString tab_id;  // a random UUID, hyphenated; tabs are never stored
  std::optional<QString> workspace_id;
  QString title;
  std::optional<QString> folder_path;
  std::optional<QString> document_path;
  int page = 0;
  std::shared_ptr<ParkedDocumentSession> parked;
};

class CaseSessionController : public QObject {
  Q_OBJECT
 public:
  // window: the window the tabs are in; side: its case side.
  CaseSessionController(DocumentWindow& window, CaseSideHost& side, QObject* parent = nullptr);

  QList<CaseSession> sessions() const { return sessions_; }
  std::optional<CaseSession> active_session() const;
  void refresh_bar();
  void capture_active_state();
  void register_open_document(const std::optional<QString>& document_path = std::nullopt);
  void sync_from_app_state();
  void open_case(const QString& workspace_id, const std::optional<QString>& document_path = std::nullopt,
                 bool prompt_document = false, bool new_window = false);
  void activate_tab(const QString& tab_id, const std::optional<QString>& document_path = std::nullopt);
  void close_tab(const QString& tab_id);
  void request_open_case_dialog(std::optional<bool> new_window = std::nullopt);
  void clear_sessions();
  std::optional<CaseSession> find_by_workspace(const QString& workspace_id) const;
  std::optional<CaseSession> find_by_document(const std::optional<QString>& file_path) const;
  std::optional<CaseSession> find_by_id(const QString& tab_id) const;

  // "~" expanded, then absolute and clean; empty for an empty or absent path.
  static std::optional<QString> norm_path(const std::optional<QString>& path);
  // The file name; without a document the case's name; else "Case" translated.
  QString make_title(const std::optional<QString>& workspace_id,
                     const std::optional<QString>& document_path) const;
  // The shown document was replaced by its copy elsewhere (organised into a case
  // folder): the tab of the old file follows the copy instead of staying behind.
  void follow_document_to(const QString& from, const QString& to);
  // A background tab's file got a new name or place (renamed or moved from the case
  // panel or another program): the tab and the document it holds follow, so its save
  // writes the new file; in another case's folder, the tab takes that case.
  void follow_parked_document_to(const QString& from, const QString& to);
  // Files deleted from the case: a tab that names one and holds nothing of it (its
  // document closed, or never read since another took its place) goes, since it
  // could show nothing when clicked.
  void drop_tabs_of_deleted_files(const std::function<bool(const QString&)>& gone);
  // A background tab's document was saved (at its close question, at window
  // close or at quit): its case is relinked and its tab follows a Save As.
  void on_parked_document_saved(const ParkedDocumentSession& record, const QString& former_path,
                                const QString& saved_path, const std::optional<OverlayPageMap>& page_changes);

 private:
  // True when the window has a live document or any tab holds one.
  bool _should_open_case_in_new_window() const;
  CaseSession* find_tab(const QString& tab_id);
  CaseSession* find_tab_by_document(const std::optional<QString>& file_path);
  static QString new_tab_id();
  std::optional<QString> live_document_path() const;
  std::optional<QString> bridge_workspace_id() const;
  CaseSession& _append_or_activate_document(const std::optional<QString>& workspace_id,
                                            const QString& document_path);
  void _park_active_into_session();
  bool park_into(CaseSession& tab);
  bool _restore_last_parked_if_blank();
  DocumentWindow* _find_window_with_document(const std::optional<QString>& file_path) const;
  void _open_case_in_new_window(const QString& workspace_id, const std::optional<QString>& document_path);
  // Brings forward a window or a tab that already holds the document; true when one did.
  bool bring_forward_holder(const std::optional<QString>& document_path);
  std::optional<QString> _prompt_document_for_workspace(const QString& workspace_id);
  bool _will_load_document(const QString& workspace_id) const;
  bool _load_case(const QString& workspace_id, const std::optional<QString>& document_path);
  void _reset_to_home();
  static void _dispose_parked(CaseSession& tab);
  // A fresh load of a document that a background tab held parked: the parked
  // copy (with its unsaved changes) stays the one shown.
  void reconcile_parked_copy(CaseSession& tab);

  // Both null once the window is destroyed.
  DocumentWindow* window_ = nullptr;
  CaseSideHost* side_ = nullptr;
  QList<CaseSession> sessions_;
  std::optional<QString> _active_id;
  bool _switching = false;
  std::optional<QString> _pending_document;
};
