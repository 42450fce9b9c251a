#pragma once
// The case shown beside the document, for the window's page operations: its
// page-anchored tags take a page change when the file is saved (through the
// session bridge); until then the case's view is only asked to redraw. The
// case side sets it when it shows a case; until then the window tells nobody.
#include <QString>
#include <functional>

#include "smart_workspace/application/workspace_service.h"

class CasePageTagHost {
 public:
  virtual ~CasePageTagHost() = default;
  // The case shown beside the document; empty when none is.
  virtual QString shown_case_id() const = 0;
  // The pages changed: the panel redraws (without its saved notice).
  virtual void refresh_after_page_change() {}
};

// The case service behind the host: the case id comes from whoever shows the case.
class ServiceCasePageTags : public CasePageTagHost {
 public:
  ServiceCasePageTags(sw::WorkspaceService& service, std::function<QString()> shown_case,
                      std::function<void()> refresh = {})
      : service_(service), shown_case_(std::move(shown_case)), refresh_(std::move(refresh)) {}

  QString shown_case_id() const override { return shown_case_ ? shown_case_() : QString(); }
  void refresh_after_page_change() override {
    if (refresh_) refresh_();
  }
  sw::WorkspaceService& service() const { return service_; }

 private:
  sw::WorkspaceService& service_;
  std::function<QString()> shown_case_;
  std::function<void()> refresh_;
};
