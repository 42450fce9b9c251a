#pragma once
// The first sync of a case folder can read thousands of files: it runs on a worker
// thread while the window shows its progress with a Cancel button and keeps
// painting. A cancelled sync keeps what it linked; the next sync goes on from there.
#include <QString>
#include <functional>
#include <memory>

#include "smart_workspace/application/workspace_service.h"

class QProgressDialog;
class QWidget;

struct CaseFolderSyncHooks {
  // On the window's thread after the dialog took a step: (dialog, files passed, files in all).
  std::function<void(QProgressDialog&, int, int)> on_progress;
  // On the worker thread after each file, before it goes on.
  std::function<void(int, int)> on_worker_progress;
};

// Runs the sync of every folder of the case and waits for it, the window's events
// flowing meanwhile. `label` is the dialog's text and `cancel_text` its button.
// The dialog ends once every file is linked; their texts (a scan's OCR takes
// seconds) are read after the call returns, on a pool thread, until quit stops
// them; the next sync of the case reads what was left.
// Never throws: a failed sync is returned with its reason in `errors`.
sw::FileRunResult run_case_folder_sync(QWidget* parent, std::shared_ptr<sw::WorkspaceService> service,
                                       const QString& workspace_id, const QString& label,
                                       const QString& cancel_text, const CaseFolderSyncHooks& hooks = {});

// True while a case folder sync waits in any window: questions that arrive from
// timers meanwhile (the first start's work environment) wait for it to end instead
// of opening over its progress from inside its event loop.
bool case_folder_sync_running();

// True while texts of a finished sync are being read.
bool case_folder_texts_reading();
// Waits until the texts being read are in the search index.
void wait_for_case_folder_texts();
// What quit does: stops the readings (a running OCR child too) and waits for them;
// the rows read so far are kept.
void stop_case_folder_texts();
