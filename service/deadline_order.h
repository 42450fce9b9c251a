#pragma once
// Where a deadline stands in the open-deadline list: soonest first, those
// without a readable due time last, then by entity id. The place is kept in
// two columns of the entity's row (open_deadline, due_order) and indexed, so a
// page is read from its cursor in the index's order and only its rows are parsed.
#include <QJsonObject>
#include <QString>
#include <limits>
#include <optional>

namespace tolvan_service {

// The due_order of a deadline without a readable due time.
inline constexpr qint64 kNoDue = std::numeric_limits<qint64>::max();

// The due_order of an open deadline of the bell; absent for everything else
// (other kinds, deleted, completed, case catalogue entries).
std::optional<qint64> open_deadline_order(const QString& entity_type, const QString& entity_id,
                                          const QJsonObject& payload, bool deleted);

// A position in the list: the due_order and the entity id of the last item of a page.
struct DeadlinePosition {
  qint64 due_order = kNoDue;
  QString entity_id;

  // Opaque to clients: base64url of "<due or ->\n<entity id>".
  QString encode() const;
  static std::optional<DeadlinePosition> decode(const QString& cursor);
};

}  // namespace tolvan_service
