#pragma once
// What the case side and its parts ask of the window that holds them, beyond what
// any document window answers. The main window implements it.
#include <QString>
#include <memory>
#include <optional>

#include "controllers/window/document_window.h"

class AppSettings;
class DocumentPane;
class QIcon;
class QWidget;
namespace sw {
class WorkspaceService;
}  // namespace sw

// What the case side asks of the window that holds it, beyond what any
// document window answers.
class CaseSideWindow : public DocumentWindow {
 public:
  // The case the window works on and the service that keeps it.
  struct ActiveCase {
    QString workspace_id;
    std::shared_ptr<sw::WorkspaceService> service;
  };

  virtual AppSettings& side_settings() = 0;
  // Saves the settings; a failed save has told the user and is only logged here.
  virtual void side_save_settings() = 0;
  virtual DocumentPane& side_pane() const = 0;
  virtual bool side_has_open_document() const = 0;
  virtual bool side_has_loaded_document() const = 0;
  virtual std::optional<ActiveCase> side_active_case() const = 0;
  virtual void side_select_pdf() = 0;
  // A line on the status bar that stays until the next one.
  virtual void side_show_status_text(const QString& text) = 0;
  virtual void side_show_context_title(const QString& case_name, const QString& document_name) = 0;
  virtual QIcon side_toolbar_icon(const QString& key, int size) const = 0;
  virtual QString side_current_language() const = 0;
  virtual void side_change_language(const QString& language_code) = 0;
  // A text was placed on the page: the text tools bar stays shown.
  virtual void side_pin_text_tools_bar() = 0;
  // Opens the workspace rail (the panel is already bound) or closes it.
  virtual void side_show_case_rail(bool shown) = 0;
  // The sign-in card and the home page (null when absent); while either shows, no deadline rings here.
  virtual QWidget* side_sign_in_view() const = 0;
  virtual QWidget* side_home_screen() const = 0;
};
