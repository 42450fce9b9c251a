#pragma once
// Fills a window's home page from its work-context store and its recent files,
// and removes entries on request. The window hands in what it has: without a
// document session bridge there is no store, and the page shows no cases.
#include <QString>
#include <QStringList>
#include <functional>

#include "smart_workspace/application/work_context_store.h"

class MatterHomeWidget;

class HomeController {
 public:
  struct Host {
    std::function<MatterHomeWidget*()> matter_home;
    std::function<sw::WorkContextStore*()> work_context_store;  // null without a bridge
    std::function<QStringList()> recent_files;
    // Stores the list and saves the settings.
    std::function<void(const QStringList&)> set_recent_files;
    // The window's own removal (removes, saves and refreshes) when it has one.
    std::function<void(const QString&)> remove_from_recent_files;
  };

  static constexpr int RECENT_ENTRIES_READ = 15;

  explicit HomeController(Host host) : host_(std::move(host)) {}

  void refresh();
  void remove_work_recent(const sw::WorkContextEntry& entry);
  // Takes the path off the list; the file itself is never touched.
  void remove_pdf_recent(const QString& file_path);

 private:
  sw::WorkContextStore* store() const {
    return host_.work_context_store ? host_.work_context_store() : nullptr;
  }

  Host host_;
};
