#pragma once
// A ready starting set of work items applied to a case (a blueprint).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace sw {

struct WorkflowTaskSpec {
  QString title;
  QString description;
};

struct WorkflowDeadlineSpec {
  QString title;
  int days_from_now = 0;
};

struct WorkflowNoteSpec {
  QString content;
};

struct WorkflowTemplate {
  QString template_id;
  QString title_key;
  QString profession;
  QString profession_label_key;
  std::optional<QString> case_status;
  std::vector<WorkflowTaskSpec> tasks;
  std::vector<WorkflowDeadlineSpec> deadlines;
  std::vector<WorkflowNoteSpec> notes;
  QStringList tags;
  QStringList workflow_steps;
};

}  // namespace sw
