#pragma once
// The window's open handlers: the open-file dialog (select_pdf) and the load
// of a path into the window (load_pdf_file): Word conversion, file checks, a
// busy dialog while the PDF controller opens the file, the page column and
// rail, and the queued case binding.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class PDFController;
class PageViewController;
class QGraphicsScene;
class QWidget;

// What the handlers ask of their window. Parts the window may lack (window
// manager, document sessions, session bridge, case tabs) answer with their
// defaults.
class DocumentLoadHost {
 public:
  virtual ~DocumentLoadHost() = default;
  virtual QWidget* window_widget() = 0;
  virtual QString t(const QString& key) const { return key; }
  virtual PDFController* pdf_controller() = 0;
  virtual PageViewController* page_view() = 0;
  virtual QGraphicsScene* page_scene() = 0;

  // The document opener's open_document for this window (it loads here when
  // the window holds no document, else in a new window).
  virtual void open_document_via_opener(const QString& path) = 0;
  // Set while a document opens in place whatever the window shows.
  virtual bool force_pdf_in_place() const { return false; }
  virtual bool has_window_manager() const { return false; }
  // The window manager's open_document_in_new_window; the new window or null.
  virtual QObject* open_document_in_new_window(const QString& /*path*/) { return nullptr; }
  // The document session controller's prepare_open_document; false stops the
  // load (Cancel, or a failed save). True when the window has none.
  virtual bool prepare_open_document() { return true; }

  // Hides the home page and shows the page view.
  virtual void show_page_view() {}
  virtual void add_to_recent_files(const QString& /*path*/) {}
  virtual void update_open_document_display() {}
  virtual void update_splitter_sizes() {}
  virtual void update_context_bar() {}
  // Run on later event-loop turns, in this order, after a successful load;
  // each does nothing when the window lacks the part.
  virtual void session_bridge_document_opened(const QString& /*path*/) {}
  virtual void case_tabs_register_open_document(const QString& /*path*/) {}
};

class DocumentLoadController : public QObject {
  Q_OBJECT
 public:
  explicit DocumentLoadController(DocumentLoadHost* host, QObject* parent = nullptr);

  // The process's read-access test (replaceable: tests run as root).
  std::function<bool(const QString& path)> can_read;
  // How often a notice after a load looks again whether the question open
  // over the window (the case of the document) has been answered.
  int question_retry_ms = 400;

  void select_pdf();
  // The new window when the document went to one, else null.
  QObject* load_pdf_file(const QString& path, bool force_in_place = false);

  // The text shown for a load failure: cloud placeholders get their own notice.
  static bool is_cloud_failure(const std::exception& e);
  // "Some pages could not be shown: 3, 300" for 0-based page indices.
  QString unshown_pages_text(const QList<int>& pages) const;

 private:
  void report_unshown_pages(const PDFController& ctl);
  // The PDF made from a Word document, converted off the window's thread;
  // throws the converter's errors, CancelledError when the user stopped it.
  QString _convert_word_document(const QString& path);

  DocumentLoadHost* host_;
};
