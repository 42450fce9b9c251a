// Notes and page tags of a case, and tags following the pages they stand on.
#include <gtest/gtest.h>

#include <functional>

#include "service_fixture.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Checks that tags stay on the pages they were put on when pages are deleted, inserted, moved or
// replaced by a saved page map. The move mapping is tested directly, while the rest goes through
// the service on cases stored by the fixture. A table row adds tags, applies one page change and
// compares the tags of a reloaded snapshot with the expected text. The change calls and the move
// mapping take page positions from 0, whereas tags and saved page maps count pages from 1. The
// last tests cover tags of separate documents, repeated adds, clamped positions and notes.
class CaseTags : public ServiceTest {
 protected:
  // name@page of every tag, in page order.
  QStringList layout(const QString& id) {
    QStringList out;
    for (const Tag& t : service().load_snapshot(id).tags)
      out << QStringLiteral("%1@%2").arg(t.name).arg(t.page_number);
    // Sorted as text, so by name and then page; an expected list has to be sorted the same way
    // before it is compared.
    out.sort();
    return out;
  }
  QStringList activity(const QString& id) {
    QStringList out;
    for (const Activity& a : service().load_snapshot(id).activities) out << a.summary;
    return out;
  }
};

TEST(RemapAfterPageMove, Table) {
  struct Case {
    int count, from, to;
    // Maps old page to new page, both from 1, while from and to are positions from 0. For {5, 0,
    // 2} page 1 lands on 3, pages 2 and 3 step back by one, and 4 and 5 stay. A move to the same
    // place or a count without pages gives an empty map.
    QMap<int, int> expected;
  };
  const Case cases[] = {
      {5, 0, 2, {{1, 3}, {2, 1}, {3, 2}, {4, 4}, {5, 5}}},
      {5, 4, 1, {{1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 2}}},
      {2, 1, 0, {{1, 2}, {2, 1}}},
      {3, 1, 1, {}},
      {0, 0, 1, {}},
      {-1, 0, 1, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(remap_after_page_move(c.count, c.from, c.to), c.expected)
        << c.count << " " << c.from << "->" << c.to;
}

TEST_F(CaseTags, PageChangesKeepTagsOnTheirPages) {
  struct Case {
    const char* name;
    QStringList start;  // name@page
    std::function<void(WorkspaceService&, const QString&)> change;
    QStringList expected;
  };
  // Position 2 is page 3, so deleting it drops c and brings d and e one page back. Rows with the
  // same name on neighbouring pages matter because x@2 moves to page 3 while x@3 moves on to 4:
  // none may be lost or merged on the way.
  const Case cases[] = {
      {"delete middle page",
       {"a@1", "b@2", "c@3", "d@4", "e@5"},
       [](WorkspaceService& s, const QString& id) { s.on_page_deleted(id, 2); },
       {"a@1", "b@2", "d@3", "e@4"}},
      {"delete first page, same names on neighbours",
       {"x@2", "x@3"},
       [](WorkspaceService& s, const QString& id) { s.on_page_deleted(id, 0); },
       {"x@1", "x@2"}},
      {"insert after first page, same names on neighbours",
       {"x@1", "x@2", "x@3"},
       [](WorkspaceService& s, const QString& id) { s.on_page_inserted_after(id, 0); },
       {"x@1", "x@3", "x@4"}},
      {"move first page forward",
       {"x@1", "x@2", "x@3", "y@4"},
       [](WorkspaceService& s, const QString& id) { s.on_pages_reordered(id, 0, 2, 4); },
       {"x@1", "x@2", "x@3", "y@4"}},
      {"move last page back",
       {"a@1", "b@2", "c@3"},
       [](WorkspaceService& s, const QString& id) { s.on_pages_reordered(id, 2, 0, 3); },
       {"a@2", "b@3", "c@1"}},
      {"no move",
       {"a@1", "b@2"},
       [](WorkspaceService& s, const QString& id) { s.on_pages_reordered(id, 1, 1, 2); },
       {"a@1", "b@2"}},
      {"saved pages: deleted, moved and inserted at once, same names on neighbours",
       {"x@1", "x@2", "x@3", "y@4"},
       [](WorkspaceService& s, const QString& id) {
         // Page 1 is missing from the map, so its tag goes. Old pages 2, 3 and 4 become 1, 2 and
         // 5, which leaves 3 and 4 for inserted pages without tags.
         s.follow_saved_pages(id, 4, {{2, 1}, {3, 2}, {4, 5}});
       },
       {"x@1", "x@2", "y@5"}},
      {"saved pages: a swap",
       {"x@1", "x@2", "a@1"},
       [](WorkspaceService& s, const QString& id) {
         // The two x tags trade places and look unchanged afterwards; a@1 becoming a@2 is what
         // shows the swap took place.
         s.follow_saved_pages(id, 2, {{1, 2}, {2, 1}});
       },
       {"a@2", "x@1", "x@2"}},
      {"saved pages: every page gone",
       {"a@1", "b@2"},
       [](WorkspaceService& s, const QString& id) { s.follow_saved_pages(id, 2, {}); },
       {}},
      {"unknown case changes nothing",
       {"a@1", "b@2"},
       [](WorkspaceService& s, const QString&) { s.on_page_deleted(QStringLiteral("nope"), 0); },
       {"a@1", "b@2"}},
  };
  for (const Case& c : cases) {
    // A new case for each row keeps the tags of one row out of the layout of the next.
    const QString id = new_case();
    for (const QString& spec : c.start) {
      const QStringList parts = spec.split('@');
      service().add_tag(id, parts[0], parts[1].toInt());
    }
    c.change(service(), id);
    QStringList expected = c.expected;
    expected.sort();
    EXPECT_EQ(layout(id), expected) << c.name;
  }
}

// A tag placed on one document of a case is its own: the same name may sit on
// the same page of another document, and a saved page change of one document
// moves its tags and those of no document (kept from before), never another's.
TEST_F(CaseTags, TagsOfOneDocumentFollowOnlyThatDocumentsPages) {
  const QString id = new_case();
  const QString a = QStringLiteral("doc-a"), b = QStringLiteral("doc-b");
  const Tag on_a = service().add_tag(id, "x", 1, std::nullopt, std::nullopt, a);
  const Tag on_b = service().add_tag(id, "x", 1, std::nullopt, std::nullopt, b);
  EXPECT_NE(on_a.tag_id, on_b.tag_id);
  // Name, page and document together identify a tag: adding the same three again returns the
  // stored one, while document b got its own.
  EXPECT_EQ(service().add_tag(id, "x", 1, std::nullopt, std::nullopt, a).tag_id, on_a.tag_id);
  service().add_tag(id, "y", 2, std::nullopt, std::nullopt, a);
  service().add_tag(id, "y", 2, std::nullopt, std::nullopt, b);
  service().add_tag(id, "old", 2);

  // Document a: page 1 deleted, page 2 is now page 1.
  service().follow_saved_pages(id, 2, {{2, 1}}, a);
  // In this text "-" stands for a tag without a document. Old page 1 is not in the map, so a's x
  // is gone; a's y and the tag without a document go from 2 to 1, and both tags of b stay.
  QStringList placed;
  for (const Tag& t : service().load_snapshot(id).tags)
    placed
        << QStringLiteral("%1@%2:%3").arg(t.name).arg(t.page_number).arg(t.logical_document_id.value_or("-"));
  placed.sort();
  EXPECT_EQ(placed, (QStringList{"old@1:-", "x@1:doc-b", "y@1:doc-a", "y@2:doc-b"}));
}

TEST_F(CaseTags, AddingTagsAndNotes) {
  const QString id = new_case();
  const Tag first = service().add_tag(id, QStringLiteral(" Exhibit "), 2);
  EXPECT_EQ(first.name, QStringLiteral("Exhibit"));
  EXPECT_DOUBLE_EQ(first.pos_x, 0.5);
  EXPECT_DOUBLE_EQ(first.pos_y, 0.45);
  service().update_tag_position(first.tag_id, 0.2, 0.3);
  // The repeated add finds the trimmed name on page 2 and returns the stored tag. The passed 0.9
  // is ignored, the earlier move to 0.2 survives, and no second activity is logged.
  const Tag again = service().add_tag(id, QStringLiteral("Exhibit"), 2, 0.9, 0.9);
  EXPECT_EQ(again.tag_id, first.tag_id);
  EXPECT_DOUBLE_EQ(again.pos_x, 0.2);
  EXPECT_EQ(activity(id).count(QStringLiteral("Tag created: Exhibit (page 2)")), 1);

  // A coordinate of 0.0 that is passed is used.
  const Tag corner = service().add_tag(id, QStringLiteral("Corner"), 1, 0.0, std::nullopt);
  EXPECT_DOUBLE_EQ(corner.pos_x, 0.0);
  EXPECT_DOUBLE_EQ(corner.pos_y, 0.45);

  // Positions are held within 0 to 1, so 1.4 becomes 1.0 and -0.2 becomes 0.0. The scale is capped
  // in the same way: 3 is stored as 2.5.
  const auto moved = service().update_tag_position(corner.tag_id, 1.4, -0.2);
  EXPECT_DOUBLE_EQ(moved->pos_x, 1.0);
  EXPECT_DOUBLE_EQ(moved->pos_y, 0.0);
  EXPECT_DOUBLE_EQ(service().update_tag_scale(corner.tag_id, 3)->scale, 2.5);
  // An unknown id gives an empty result instead of an error, so callers must check before they
  // read the tag.
  EXPECT_FALSE(service().update_tag_scale(QStringLiteral("nope"), 1));
  EXPECT_FALSE(service().update_tag_position(QStringLiteral("nope"), 0, 0));
  EXPECT_TRUE(service().delete_tag(corner.tag_id));
  EXPECT_FALSE(service().get_tag(corner.tag_id));
  // A second delete finds nothing left to remove and reports false; notes behave the same below.
  EXPECT_FALSE(service().delete_tag(corner.tag_id));

  const Note note = service().add_note(id, QStringLiteral("  remember  "));
  EXPECT_EQ(note.content, QStringLiteral("remember"));
  EXPECT_TRUE(activity(id).contains(QStringLiteral("Note added")));
  EXPECT_TRUE(service().delete_note(note.note_id));
  EXPECT_FALSE(service().delete_note(note.note_id));
}

}  // namespace
