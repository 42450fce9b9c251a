#pragma once
// The catalogue of case templates (the built-in table and the user's own from the
// settings) and the engine that applies one to a case.
#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "smart_workspace/domain/custom_blueprints.h"
#include "smart_workspace/domain/workflow_template.h"

namespace sw {

class WorkspaceService;
struct WorkspaceSnapshot;

// The built-in templates in their fixed order.
const std::vector<WorkflowTemplate>& builtin_workflow_templates();

QList<WorkflowTemplate> list_workflow_templates(
    const std::optional<QString>& profession = std::nullopt,
    const std::optional<QString>& work_environment = std::nullopt);
QList<WorkflowTemplate> list_merged_workflow_templates(
    const std::optional<QString>& profession = std::nullopt,
    const std::optional<QString>& work_environment = std::nullopt, const QJsonArray& custom_blueprints = {});
std::optional<WorkflowTemplate> get_workflow_template(const QString& template_id);
std::optional<WorkflowTemplate> get_merged_workflow_template(const QString& template_id,
                                                             const QJsonArray& custom_blueprints = {});
std::optional<CustomBlueprint> find_custom_blueprint(const QString& template_id,
                                                     const QJsonArray& custom_blueprints = {});
// (code, label key) pairs in display order.
QList<std::pair<QString, QString>> list_work_environments();
// The word for a case in that environment.
QString workspace_unit_label_key(const QString& work_environment);

class WorkflowTemplateEngine {
 public:
  QList<WorkflowTemplate> list_templates(const std::optional<QString>& profession = std::nullopt,
                                         const std::optional<QString>& work_environment = std::nullopt,
                                         const QJsonArray& custom_blueprints = {}) const;
  std::optional<WorkflowTemplate> get_template(const QString& template_id,
                                               const QJsonArray& custom_blueprints = {}) const;
  // Adds the template's pieces to the case. Throws ValueError for an unknown template or
  // case; applying the case's current template again is a no-op unless forced.
  WorkspaceSnapshot apply_template(WorkspaceService& service, const QString& workspace_id,
                                   const QString& template_id, bool force = false,
                                   const QJsonArray& custom_blueprints = {}) const;
};

}  // namespace sw
