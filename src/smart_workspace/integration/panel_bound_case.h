#pragma once
// The case the panel's controller has bound, as the parts that serve one of the
// panel's sections read and change it. The controller answers it; a part is given it
// at construction and never reaches the controller itself.
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace sw {
class WorkspaceService;
struct WorkspaceSnapshot;
}  // namespace sw

class PanelBoundCase {
 public:
  virtual ~PanelBoundCase() = default;
  // The account's case service (another one after a rebind); null without one.
  virtual sw::WorkspaceService* case_service() const = 0;
  // The bound case, if any.
  virtual const std::optional<QString>& bound_case_id() const = 0;
  // A case's snapshot as the panel shows it, counted as one of the window's own reads
  // (a folder sync's older read of the case is not shown after it).
  virtual sw::WorkspaceSnapshot case_snapshot(const QString& workspace_id) const = 0;
  // What the window just changed in the bound case, shown: the parts it wrote
  // (`parts`: "case", "documents", "tasks", "deadlines", "notes", "tags", "activity")
  // and those whose change counters moved since they were shown are read again and
  // drawn; the other sections keep their rows, selection and scroll. The cross-case
  // lists follow soon after; the saved notice when `notify`.
  virtual void show_case_changes(const QStringList& parts, bool notify) = 0;
  // A change the user asked for in the bound case was not saved: the window says so
  // and why. A case that is no longer there is left, as a look at it would.
  virtual void tell_write_failed(const std::exception& error) = 0;
};
