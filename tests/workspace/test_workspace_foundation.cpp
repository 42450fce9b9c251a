// The case service's case folder and cloud outbox.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/paths.h"
#include "service_fixture.h"
#include "smart_workspace/domain/case_markers.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Checks which folder the case service reports for a case and which calls it makes on the cloud
// outbox. RecordingOutbox notes each queued call as a short line of text, and Foundation builds
// the service around it, so tests can compare the whole list of calls in order. Creating a case
// queues a call too, which is why tests about one later action clear the list first.
class RecordingOutbox : public CloudSyncOutbox {
 public:
  // The recording methods do not look at this flag, so a call the service makes with sync off
  // would show up in the list.
  bool enabled = true;
  QStringList calls;
  bool is_enabled() const override { return enabled; }
  void queue_deadline_upsert(const Deadline& deadline, const std::optional<QString>& case_name,
                             const std::optional<QString>&) override {
    calls << QStringLiteral("deadline %1 %2").arg(deadline.title, case_name.value_or(QStringLiteral("-")));
  }
  void queue_deadline_delete(const QString& entity_id) override {
    calls << QStringLiteral("delete ") + entity_id;
  }
  bool queue_case_upsert(const CaseCatalogEntry& entry) override {
    calls << QStringLiteral("case ") + entry.case_name;
    return true;
  }
};

class Foundation : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Held here as well as in the parts, so tests can still read the calls after the parts are
    // moved into the service.
    outbox_ = std::make_shared<RecordingOutbox>();
    WorkspaceServiceParts parts;
    parts.store = store();
    parts.cloud_sync_service = outbox_;
    service_ = std::make_unique<WorkspaceService>(std::move(parts));
  }
  // Ties the case to its folder in two places, the marker in the description and the primary
  // folder link, both with the same resolved path.
  QString folder_case(const QString& name, const QString& relative) {
    Workspace w = *service().get_workspace(new_case(name));
    const QString root = platform::resolve_path(folder(relative));
    w.metadata.description = set_folder_marker(QString(), root);
    service().workspace_repository().save(w);
    service().folder_link_repository().upsert_primary(w.workspace_id(), root);
    return w.workspace_id();
  }
  std::shared_ptr<RecordingOutbox> outbox_;
};

TEST_F(Foundation, CaseFolderIsNeverAFolderThatIsGone) {
  const QString id = folder_case(QStringLiteral("Moved"), QStringLiteral("moved"));
  EXPECT_EQ(service().get_case_folder_path(id), platform::resolve_path(path(QStringLiteral("moved"))));
  // Renamed behind the service's back: both records still name the old path, and the result must
  // be empty, not a stale folder.
  QDir().rename(path(QStringLiteral("moved")), path(QStringLiteral("moved-away")));
  EXPECT_FALSE(service().get_case_folder_path(id));
  EXPECT_FALSE(service().get_case_folder_path(QStringLiteral("no-such-case")));
}

TEST_F(Foundation, NothingIsQueuedWithSyncOffButTheCaseIsWritten) {
  // Must come before new_case, which would otherwise queue the case itself.
  outbox_->enabled = false;
  const QString id = new_case(QStringLiteral("Offline"));
  service().sync_deadline(DeadlineRepository(store()).create(id, QStringLiteral("Due"), utc_now()));
  service().queue_deadline_delete(QStringLiteral("x"));
  EXPECT_TRUE(outbox_->calls.isEmpty());
  EXPECT_TRUE(service().get_workspace(id));
}

TEST_F(Foundation, CreatedCaseAndDeadlinesReachTheOutbox) {
  const QString id = new_case(QStringLiteral("Online"));
  service().sync_deadline(DeadlineRepository(store()).create(id, QStringLiteral("Due"), utc_now()));
  // The deadline was created with the case id alone; the service looks up the name "Online" for
  // the outbox.
  EXPECT_EQ(outbox_->calls,
            (QStringList{QStringLiteral("case Online"), QStringLiteral("deadline Due Online")}));
}

TEST_F(Foundation, NestedFolderCaseLeavesTheCatalogueUnlessItHasItsOwnMarker) {
  folder_case(QStringLiteral("Client"), QStringLiteral("client"));
  const QString nested = folder_case(QStringLiteral("Matter"), QStringLiteral("client/matter"));
  outbox_->calls.clear();
  service().queue_case_catalog(nested);
  EXPECT_EQ(outbox_->calls, QStringList{QStringLiteral("delete case-catalog:") + nested});

  outbox_->calls.clear();
  // The marker file on disk is what turns a folder inside another case's folder into a catalogue
  // entry of its own.
  ASSERT_TRUE(write_case_marker(path(QStringLiteral("client/matter")), nested));
  service().queue_case_catalog(nested);
  EXPECT_EQ(outbox_->calls, QStringList{QStringLiteral("case Matter")});
}

TEST_F(Foundation, RootCasePrunesUnmarkedCasesBelowIt) {
  const QString root = folder_case(QStringLiteral("Root"), QStringLiteral("root"));
  const QString below = folder_case(QStringLiteral("Below"), QStringLiteral("root/below"));
  outbox_->calls.clear();
  service().queue_case_catalog(root);
  // Queueing the root also sends a delete for the unmarked case below it, after the root's own
  // entry.
  EXPECT_EQ(outbox_->calls,
            (QStringList{QStringLiteral("case Root"), QStringLiteral("delete case-catalog:") + below}));
}

}  // namespace
