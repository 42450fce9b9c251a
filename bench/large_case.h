#pragma once
// A large case as the window meets it: a case folder of thousands of files in
// folders, linked by a first sync, with thousands of deadlines; a window's panel and
// its controller bound to it. The figures are what the window's thread feels: the
// longest time it went without a turn of its event loop during one user event and
// the background work that event starts, to its end.
#include <QString>
#include <QTemporaryDir>
#include <memory>

class WorkspacePanel;
class WorkspacePanelController;
namespace sw {
class WorkspaceService;
}

namespace bench {

class LargeCase {
 public:
  // files in folders of 50 (two levels: "part N/volume M"), every file a one-page PDF
  // of its own bytes; deadlines spread over a year around today. The case goes into
  // the database at database_path (by default one of its own).
  LargeCase(int files, int deadlines, const QString& database_path = {});
  ~LargeCase();
  std::shared_ptr<sw::WorkspaceService> service;
  QString root;
  QString case_id;
  // A file of the case and the folder it lies in (one the user has opened in the tree).
  QString document;
  QString document_folder;
  double setup_ms = 0;

 private:
  QTemporaryDir dir_;
};

// A longest pause, in ms, and the part of it the window's thread was working (the
// rest it waited for a processor, which a loaded machine adds).
struct Pause {
  double wall_ms = 0;
  double working_ms = 0;
};

class LargeCaseWindow {
 public:
  explicit LargeCaseWindow(LargeCase& large_case);
  ~LargeCaseWindow();
  // Each measures the window thread's longest pause from the event to the end of the
  // background folder sync it starts.
  // The case shown: its snapshot read and bound, its document's folder open in the tree.
  Pause bind();
  // A plain Save of the document: new bytes written over it, the case relinked, and the
  // window shows the case again, as the window does after every save.
  Pause save();
  // Another program drops one new file into the open folder: the watch sees it,
  // the folder sync links it, the tree shows it.
  Pause outside_change();
  // What a look costs the window's thread over several: median and longest wall
  // time, and the median of the thread's own working time.
  struct Cost {
    double median_ms = 0;
    double longest_ms = 0;
    double median_working_ms = 0;
  };
  // The look at the case's change counters the window's timer makes every 400 ms:
  // with nothing changed, or each time after another window of the account added
  // a note to the case.
  Cost poll(bool after_a_note, int looks);
  // The watch's event for the folder above the case's folder when something beside
  // the case's folder changed (the case's folder is still there).
  Cost parent_folder_event(int events);
  WorkspacePanel* panel() const { return panel_.get(); }

 private:
  void wait_for_quiet_after(int syncs_before);
  LargeCase& case_;
  std::unique_ptr<class LargeCaseHost> host_;
  std::unique_ptr<WorkspacePanel> panel_;
  WorkspacePanelController* controller_ = nullptr;
  int saves_ = 0;
  int drops_ = 0;
};

// Prints the three figures (and the setup's) for a case of this size.
void print_large_case_figures(int files, int deadlines);

}  // namespace bench
