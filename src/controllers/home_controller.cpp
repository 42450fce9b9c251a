/*
 * Pushes the continue entry, the recent cases and the recent files into the home page; removals
 * change the stored list first and then refill the page from it.
 */
#include "controllers/home_controller.h"

#include "views/home/matter_home_widget.h"

void HomeController::refresh() {
  MatterHomeWidget* home = host_.matter_home ? host_.matter_home() : nullptr;
  if (!home) return;
  if (sw::WorkContextStore* s = store()) {
    // Pruning comes before both reads, so neither the continue entry nor the cases are taken from
    // an unpruned store.
    s->prune_stale();
    home->set_continue_entry(s->load_last());
    home->set_recent_cases(s->list_recent(RECENT_ENTRIES_READ));
  } else {
    home->set_continue_entry(std::nullopt);
    home->set_recent_cases({});
  }
  home->set_recent_files(host_.recent_files ? host_.recent_files() : QStringList());
}

void HomeController::remove_work_recent(const sw::WorkContextEntry& entry) {
  sw::WorkContextStore* s = store();
  if (!s) return;
  s->remove_recent(entry);
  refresh();
}

void HomeController::remove_pdf_recent(const QString& file_path) {
  if (host_.remove_from_recent_files) {
    host_.remove_from_recent_files(file_path);
    return;
  }
  QStringList files = host_.recent_files ? host_.recent_files() : QStringList();
  // Matches the exact string and drops duplicates too.
  files.removeAll(file_path);
  if (host_.set_recent_files) host_.set_recent_files(files);
  refresh();
}
