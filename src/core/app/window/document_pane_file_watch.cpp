// The open document's file changed by another program. The document reads
// only the bytes the file had when it was opened or saved here (it keeps
// them, or reads a large file in place and stops at other bytes), so nothing
// of the other program's content reaches its pages or a save; the user is
// told once and chooses what happens to the two versions.
#include <QFileInfo>

#include "controllers/pdf/file_stamp.h"
#include "core/app/window/document_pane.h"
#include "core/ui/error_texts.h"
#include "core/ui/modal_questions.h"
#include "pdf/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"

void DocumentPane::watch_current_file() {
  if (!file_watch_) {
    file_watch_ = new QFileSystemWatcher(this);
    file_check_timer_ = new QTimer(this);
    file_check_timer_->setSingleShot(true);
    connect(file_check_timer_, &QTimer::timeout, this,
            [this] { platform::guarded("FILE", [this] { check_file_on_disk(); }); });
    // A burst of writes is looked at once, after the last.
    connect(file_watch_, &QFileSystemWatcher::fileChanged, this,
            [this] { file_check_timer_->start(std::max(0, file_check_delay_ms)); });
    // A file deleted and written anew (as many editors and sync clients save)
    // leaves the file's watch while it is missing; its folder's tells when it
    // is back.
    connect(file_watch_, &QFileSystemWatcher::directoryChanged, this, [this] {
      if (!file_check_timer_->isActive()) file_check_timer_->start(std::max(0, file_check_delay_ms));
    });
  }
  const QString path =
      pdf_controller_ && pdf_controller_->has_document() ? pdf_controller_->current_file_path() : QString();
  const QString folder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
  const QStringList folders = file_watch_->directories();
  if (!(folders.size() == 1 && folders.first() == folder)) {
    if (!folders.isEmpty()) file_watch_->removePaths(folders);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) file_watch_->addPath(folder);
  }
  const QStringList watched = file_watch_->files();
  // A file replaced by another (renamed over it, as a save here does) drops
  // out of the watch, or, while something still holds the former file open
  // (an older version of the document kept for undo), the watch stays on
  // that one: the new file is watched anew at every look.
  const pdf::FileStat now = path.isEmpty() ? pdf::FileStat() : pdf::FileStat::of(path);
  if (watched.size() == 1 && watched.first() == path && now.device == watched_file_.device &&
      now.inode == watched_file_.inode)
    return;
  if (!watched.isEmpty()) file_watch_->removePaths(watched);
  watched_file_ = {};
  if (now.valid() && file_watch_->addPath(path)) watched_file_ = now;
}

void DocumentPane::check_file_on_disk() {
  watch_current_file();
  PDFController* ctl = pdf_controller_;
  if (!ctl || !ctl->has_document() || ctl->file_stamp().empty() || telling_) return;
  const quint64 serial = ctl->document_serial();
  // Once for what was read: a later save or open stamps anew.
  if (told_serial_ == serial && told_stat_ == ctl->file_stamp().stat) return;
  // New times at the same size have their bytes compared off the window's
  // thread (a large file takes seconds); the answer comes back here.
  const QPointer<PDFController> looked(ctl);
  const pdf::FileStat stamped = ctl->file_stamp().stat;
  ++file_looks_;
  ctl->file_stamp().look_on_disk(
      ctl->current_file_path(), this, [this, looked, serial, stamped](bool changed) {
        --file_looks_;
        platform::guarded("FILE", [&] {
          if (!changed || !looked || looked != pdf_controller_ || !looked->has_document() ||
              looked->document_serial() != serial || !(looked->file_stamp().stat == stamped) || telling_)
            return;
          if (told_serial_ == serial && told_stat_ == stamped) return;
          tell_once_answered(serial);
        });
      });
}

void DocumentPane::tell_once_answered(quint64 serial) {
  PDFController* ctl = pdf_controller_;
  told_serial_ = serial;
  told_stat_ = ctl->file_stamp().stat;
  telling_ = true;
  ++file_looks_;
  const QPointer<PDFController> shown(ctl);
  modal_questions::run_when_answered(
      this, "FILE",
      [this, shown, serial] {
        if (!shown || shown != pdf_controller_ || !shown->has_document() ||
            shown->document_serial() != serial) {
          telling_ = false;
          --file_looks_;
          return;
        }
        // Settled meanwhile: the program's own write over the file (a
        // compression into it) stamped the document anew.
        shown->file_stamp().look_on_disk(shown->current_file_path(), this,
                                         [this, shown, serial](bool changed) {
                                           --file_looks_;
                                           telling_ = false;
                                           if (!changed || !shown || shown != pdf_controller_ ||
                                               !shown->has_document() || shown->document_serial() != serial)
                                             return;
                                           platform::guarded("FILE", [this] { tell_file_changed(); });
                                         });
      },
      400);
}

void DocumentPane::tell_file_changed() {
  const QString path = pdf_controller_->current_file_path();
  // Read in place, the document cannot read on past other bytes: Save As
  // would fail, and its unsaved changes are said to be lost.
  const bool lost = document_file_lost();
  platform::MessageRequest request;
  request.parent = host_.pane_window();
  request.icon = platform::MessageIcon::Warning;
  request.title = t("File changed by another program");
  request.text = lost ? ui_text::user_error_text(pdf::SourceChangedError(QString(), path),
                                                 [this](const QString& key) { return t(key); })
                      : t("File changed by another program text")
                            .replace(QStringLiteral("{file}"), QFileInfo(path).fileName());
  request.custom_buttons = {{t("Reload"), platform::ButtonRole::Accept}};
  if (!lost) request.custom_buttons.push_back({t("Save As"), platform::ButtonRole::Action});
  request.buttons = unsigned(platform::StdButton::Close);
  request.escape_button = platform::StdButton::Close;
  request.default_custom = 0;
  const platform::MessageAnswer answer = platform::prompter().message(request);
  if (answer.custom == 0) {
    // As any open in place: unsaved changes are asked about first, unless
    // the user was just told they cannot be kept.
    open_document_in_place(path, lost);
  } else if (answer.custom == 1 && !lost) {
    save_pdf(std::nullopt, true);
  }
}

bool DocumentPane::document_file_lost() const {
  const PDFController* ctl = pdf_controller_;
  if (!ctl || !ctl->has_document() || !ctl->document()->source()) return false;
  return !ctl->document()->source()->intact();
}

bool DocumentPane::refuse_save_of_lost_document() {
  const PDFController* ctl = pdf_controller_;
  if (!ctl || !ctl->has_document()) return false;
  const std::shared_ptr<const pdf::Source> source = ctl->document()->source();
  // Read in place, new times have the file's bytes compared: off the
  // window's thread, behind the busy indicator.
  if (!source) return false;
  const bool gone = source->compare_pending()
                        ? wait_behind_busy_indicator(host_.pane_window(), t("Checking file on disk"),
                                                     [source] { return !source->intact(); })
                        : !source->intact();
  if (!gone) return false;
  const pdf::SourceChangedError lost(QString(), source->path());
  platform::prompter().critical(
      host_.pane_window(), t("Error"),
      t("Unable to save file:") + QStringLiteral("\n") +
          ui_text::user_error_text(lost, [this](const QString& key) { return t(key); }));
  return true;
}
