#pragma once
// The case the panel's controller has bound, as the parts that serve one of the
// panel's sections read and change it. The controller answers it; a part is given it
// at construction and never reaches the controller itself.
#include <QString>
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
  // The bound case read again and shown after a change: its lists, badges and the
  // cross-case lists soon after; the saved notice when `notify`; the Documents tree
  // too when `documents`.
  virtual void refresh_bound_case(bool notify, bool documents = false) = 0;
};
