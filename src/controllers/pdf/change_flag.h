#pragma once
// Whether the open document differs from its file, and enough to tell when the
// page history brings it back to the file's state. Assigned like the bool it
// stands for; every assignment outside a history step starts a new era, so a
// state the history kept is the saved one only when it was unchanged and
// nothing else (a text placed, a page turned, a save) happened since.
#include <QtGlobal>

class ChangeFlag {
 public:
  // The document's state as the history keeps it with a snapshot.
  struct Mark {
    bool unchanged = false;
    quint64 era = 0;
  };

  ChangeFlag() = default;
  ChangeFlag& operator=(bool changed) {
    if (history_steps_ == 0) ++era_;
    changed_ = changed;
    return *this;
  }
  operator bool() const { return changed_; }  // NOLINT: stands for a bool

  Mark mark() const { return {!changed_, era_}; }
  // The history brought back the state of mark: unchanged again when that was
  // the saved state and nothing outside the history changed since.
  void restore(const Mark& mark) { changed_ = !(mark.unchanged && mark.era == era_); }

  // While a step the history records (a deletion, a move) or brings back runs,
  // what it changes is the step's, not a new era.
  class HistoryStep {
   public:
    explicit HistoryStep(ChangeFlag& flag, bool active = true) : flag_(flag), active_(active) {
      if (active_) ++flag_.history_steps_;
    }
    ~HistoryStep() {
      if (active_) --flag_.history_steps_;
    }
    HistoryStep(const HistoryStep&) = delete;
    HistoryStep& operator=(const HistoryStep&) = delete;

   private:
    ChangeFlag& flag_;
    bool active_;
  };

 private:
  bool changed_ = false;
  quint64 era_ = 0;
  int history_steps_ = 0;
};
