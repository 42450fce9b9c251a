#pragma once
// What tests take over or shorten on a window's case side. A case side takes the
// default seams when it is made (CaseSide::default_seams) and its parts read them
// where they use them, so a test may give a window others after it was made.
#include <QString>
#include <functional>
#include <optional>

namespace sw {
struct WorkspaceSnapshot;
}  // namespace sw

struct CaseSideSeams {
  // Unset, the case side does these itself.
  std::function<bool(const QString& path, bool in_place)> open_document_path;
  std::function<void(const QString& workspace_id, bool open_document, bool prompt_document)>
      open_case_from_search;
  std::function<void(bool prefer_new_window)> show_case_find_dialog;
  std::function<std::optional<QString>(const sw::WorkspaceSnapshot& snapshot, const QString& case_label)>
      prompt_case_document_choice;
  // Called on the folder sync's worker after each file (files passed, files in all).
  std::function<void(int, int)> case_folder_sync_worker_progress;

  // The work-profile question is looked at this long after a signed-in view, and
  // again this long later while another question or a case folder sync is open.
  int profile_question_delay_ms = 400;
  int profile_question_retry_ms = 400;
  // How long after opening a case folder in a new window its notice waits.
  int new_case_notice_delay_ms = 600;
  // Delays before a deadline's new window shows its rail and its notice.
  int deadline_window_rail_delay_ms = 300;
  int deadline_window_notice_delay_ms = 900;
};
