#pragma once
// Where the window's page operations report, so that the page-anchored tags of
// the case shown beside the document follow their pages. The case side sets
// it when it shows a case; until then the window tells nobody.
#include <QString>
#include <functional>

#include "smart_workspace/application/workspace_service.h"

class CasePageTagHost {
 public:
  virtual ~CasePageTagHost() = default;
  // The case shown beside the document; empty when none is.
  virtual QString shown_case_id() const = 0;
  virtual void on_page_deleted(const QString& case_id, int page_index) = 0;
  virtual void on_page_inserted_after(const QString& case_id, int page_index) = 0;
  virtual void on_pages_reordered(const QString& case_id, int from_index, int to_index, int page_count) = 0;
  // The panel shows the renumbered tags (without its saved notice).
  virtual void refresh_after_page_change() {}
};

// The case service behind the host: the case id comes from whoever shows the case.
class ServiceCasePageTags : public CasePageTagHost {
 public:
  ServiceCasePageTags(sw::WorkspaceService& service, std::function<QString()> shown_case,
                      std::function<void()> refresh = {})
      : service_(service), shown_case_(std::move(shown_case)), refresh_(std::move(refresh)) {}

  QString shown_case_id() const override { return shown_case_ ? shown_case_() : QString(); }
  void on_page_deleted(const QString& case_id, int page_index) override {
    service_.on_page_deleted(case_id, page_index);
  }
  void on_page_inserted_after(const QString& case_id, int page_index) override {
    service_.on_page_inserted_after(case_id, page_index);
  }
  void on_pages_reordered(const QString& case_id, int from_index, int to_index, int page_count) override {
    service_.on_pages_reordered(case_id, from_index, to_index, page_count);
  }
  void refresh_after_page_change() override {
    if (refresh_) refresh_();
  }

 private:
  sw::WorkspaceService& service_;
  std::function<QString()> shown_case_;
  std::function<void()> refresh_;
};
