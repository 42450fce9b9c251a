// Case service: registering each subfolder of a container folder as a case of its own.
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/workspace_service.h"

namespace sw {

namespace {

// Sorts the direct subfolders of a container folder into those that can become cases and those
// that cannot, then opens the chosen ones as cases. Registration does not take an earlier preview
// from its caller: it runs the preview again and works from that fresh list. The two steps talk
// through QVariantMaps whose shared keys are the constants below, so a key the preview writes is
// the one registration reads back. Folders are compared by resolved path throughout, and a folder
// that was considered but not opened is reported with a reason.
const QString K_PARENT = QStringLiteral("parent");
const QString K_PARENT_IS_CASE = QStringLiteral("parent_is_case");
const QString K_ITEMS = QStringLiteral("items");
const QString K_ERROR = QStringLiteral("error");
const QString K_PATH = QStringLiteral("path");
const QString K_NAME = QStringLiteral("name");
const QString K_REGISTERED = QStringLiteral("already_registered");
const QString K_WORKSPACE_ID = QStringLiteral("workspace_id");
const QString K_SELECTABLE = QStringLiteral("selectable");
const QString K_SKIP_REASON = QStringLiteral("skip_reason");
const QString K_REASON = QStringLiteral("reason");
const QString K_CASE_FOLDER = QStringLiteral("case_folder");
const QString OTHER_ACCOUNT = QStringLiteral("other_account");

}  // namespace

// The result holds the parent, the flag and a list in every case; an error key is added on the two
// early returns, where the list stays empty. An item is either selectable or carries a skip
// reason, never both.
QVariantMap WorkspaceService::preview_case_roots_in_container(const QString& container_folder) {
  const QString parent = platform::resolve_path(expand_user(container_folder));
  QVariantMap result{{K_PARENT, parent}, {K_PARENT_IS_CASE, false}, {K_ITEMS, QVariantList()}};
  if (!QFileInfo(parent).isDir()) {
    result.insert(K_ERROR, QStringLiteral("not_a_folder"));
    return result;
  }
  bool parent_is_case = false;
  // Finding an owner is not enough: its live folder must resolve to this very path. An owner whose
  // case lives in a different folder, or has no live folder, leaves the flag false.
  if (const auto owner = find_workspace_for_folder(parent)) {
    const auto live = get_case_folder_path(owner->workspace.workspace_id());
    parent_is_case = live && resolve_existing_or_not(*live) == parent;
  }
  result.insert(K_PARENT_IS_CASE, parent_is_case);

  const QDir dir(parent);
  // Listing a directory that cannot be read gives an empty list in Qt, which would look just like
  // a container without subfolders, so it is reported as an error first.
  if (!dir.isReadable()) {
    result.insert(K_ERROR, QStringLiteral("list_failed"));
    return result;
  }
  // Hidden and system folders are asked for on purpose, so that they show up with a skip reason
  // instead of vanishing. Sorting is left to the step below.
  QFileInfoList subfolders =
      dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  // Names that fold to the same text, such as "Smith" and "smith" on a case-sensitive disk, keep
  // the order in which the directory gave them.
  std::stable_sort(subfolders.begin(), subfolders.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return platform::casefold(a.fileName()) < platform::casefold(b.fileName());
  });

  QVariantList items;
  for (const QFileInfo& info : subfolders) {
    const QString name = info.fileName();
    const auto resolved = resolve_existing_or_not(info.filePath());
    // A folder that does not resolve keeps its listed path, so it can still be shown and matched
    // against a selection.
    QVariantMap item{{K_PATH, resolved.value_or(info.filePath())},
                     {K_NAME, name},
                     {K_REGISTERED, false},
                     {K_SELECTABLE, false}};
    // The first test that matches decides the reason, so the order of the branches matters. Only a
    // leading dot counts as hidden here; a folder hidden by a file attribute alone goes on to the
    // other tests.
    if (name.startsWith(QLatin1Char('.'))) {
      item.insert(K_SKIP_REASON, QStringLiteral("hidden"));
    } else if (!resolved || !QFileInfo(*resolved).isDir()) {
      item.insert(K_SKIP_REASON, QStringLiteral("unreadable"));
    } else {
      std::optional<QString> registered;
      if (const auto owner = find_workspace_for_folder(*resolved)) {
        const QString id = owner->workspace.workspace_id();
        const auto live = get_case_folder_path(id);
        // As with the parent, only a case living in exactly this folder makes it registered; one
        // that merely claims it from another folder does not.
        if (live && resolve_existing_or_not(*live) == *resolved) registered = id;
      }
      // Other accounts are asked about only when this account has no case here, so its own
      // registration takes precedence.
      const auto others = registered ? std::nullopt : other_accounts_case_folder(*resolved);
      if (registered) {
        item.insert(K_REGISTERED, true);
        item.insert(K_WORKSPACE_ID, *registered);
        item.insert(K_SKIP_REASON, QStringLiteral("already_registered"));
      } else if (others) {
        // That account's case stays its own: its marker, files and name.
        item.insert(K_SKIP_REASON, OTHER_ACCOUNT);
        item.insert(K_CASE_FOLDER, *others);
      } else if (parent_is_case) {
        // Tested after the registration checks, so a subfolder that is already a case still
        // reports its id even when the container is a case too.
        item.insert(K_SKIP_REASON, QStringLiteral("parent_is_case"));
      } else {
        item.insert(K_SELECTABLE, true);
      }
    }
    items << item;
  }
  result.insert(K_ITEMS, items);
  return result;
}

// Without selected_paths every selectable subfolder is taken, while an empty list takes none. When
// an error key is set, nothing has been opened and the three lists are empty.
QVariantMap WorkspaceService::register_case_roots_from_container(
    const QString& container_folder, const std::optional<QStringList>& selected_paths, int max_cases) {
  const QVariantMap preview = preview_case_roots_in_container(container_folder);
  const bool parent_is_case = preview.value(K_PARENT_IS_CASE).toBool();
  QVariantMap result{{QStringLiteral("created"), QVariantList()},
                     {QStringLiteral("skipped"), QVariantList()},
                     {QStringLiteral("failed"), QVariantList()},
                     {K_PARENT_IS_CASE, parent_is_case}};
  if (preview.contains(K_ERROR)) {
    result.insert(K_ERROR, preview.value(K_ERROR));
    return result;
  }
  if (parent_is_case) {
    result.insert(K_ERROR, QStringLiteral("parent_is_case"));
    return result;
  }

  QSet<QString> selection;
  if (selected_paths) {
    // Matching is by exact text against the resolved item paths, so the caller's spelling is
    // expanded and resolved first. A selected path that matches no item is passed over without a
    // report.
    for (const QString& path : *selected_paths) selection.insert(platform::resolve_path(expand_user(path)));
  }
  const QVariantList items = preview.value(K_ITEMS).toList();
  QList<QVariantMap> candidates;
  for (const QVariant& value : items) {
    const QVariantMap item = value.toMap();
    if (!item.value(K_SELECTABLE).toBool()) continue;
    if (selected_paths && !selection.contains(item.value(K_PATH).toString())) continue;
    candidates << item;
  }
  // The limit applies after the selection and refuses the whole batch: with max_cases 50, 51
  // candidates open none and return count 51, while exactly 50 go ahead.
  if (candidates.size() > max_cases) {
    result.insert(K_ERROR, QStringLiteral("too_many"));
    result.insert(QStringLiteral("count"), static_cast<int>(candidates.size()));
    result.insert(QStringLiteral("max_cases"), max_cases);
    return result;
  }

  QVariantList created;
  QVariantList skipped;
  QVariantList failed;
  for (const QVariantMap& item : candidates) {
    const QString path = item.value(K_PATH).toString();
    const QString folder_name = item.value(K_NAME).toString();
    // Each folder has its own try, so one that fails is recorded and the loop goes on to the next.
    // Cases opened before it stay registered.
    try {
      const WorkspaceSnapshot snapshot = open_folder(path);
      const QString id = snapshot.workspace.workspace_id();
      const auto live = get_case_folder_path(id);
      // Opening a folder can yield a case that lives elsewhere. That is no new case for this
      // subfolder, so it is listed as skipped; a case with no live folder passes this test and
      // counts as created.
      if (live && resolve_existing_or_not(*live) != resolve_existing_or_not(path)) {
        skipped << QVariantMap{
            {K_PATH, path}, {K_NAME, folder_name}, {K_REASON, QStringLiteral("resolved_to_parent")}};
        continue;
      }
      const QString case_name = snapshot.workspace.metadata.name.trimmed();
      created << QVariantMap{
          {K_PATH, path}, {K_NAME, case_name.isEmpty() ? folder_name : case_name}, {K_WORKSPACE_ID, id}};
    } catch (const OtherAccountsCaseFolderError& e) {
      // Became another account's case after the preview.
      skipped << QVariantMap{{K_PATH, path},
                             {K_NAME, folder_name},
                             {K_REASON, OTHER_ACCOUNT},
                             {K_CASE_FOLDER, e.marked_folder()}};
    } catch (const std::exception& e) {
      failed << QVariantMap{{K_PATH, path}, {K_NAME, folder_name}, {K_REASON, error_text(e)}};
    }
  }
  // The folders the preview ruled out come after those skipped while opening. With a selection,
  // only the ones the caller picked are mentioned, so an unpicked hidden folder goes unreported.
  for (const QVariant& value : items) {
    const QVariantMap item = value.toMap();
    if (item.value(K_SELECTABLE).toBool()) continue;
    if (selected_paths && !selection.contains(item.value(K_PATH).toString())) continue;
    const QString reason = item.value(K_SKIP_REASON).toString();
    QVariantMap skip{{K_PATH, item.value(K_PATH)},
                     {K_NAME, item.value(K_NAME)},
                     {K_REASON, reason.isEmpty() ? QStringLiteral("skipped") : reason}};
    if (item.contains(K_CASE_FOLDER)) skip.insert(K_CASE_FOLDER, item.value(K_CASE_FOLDER));
    skipped << skip;
  }
  result.insert(QStringLiteral("created"), created);
  result.insert(QStringLiteral("skipped"), skipped);
  result.insert(QStringLiteral("failed"), failed);
  result.insert(K_PARENT_IS_CASE, false);
  return result;
}

}  // namespace sw
