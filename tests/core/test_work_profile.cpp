// Work environments, custom blueprint ids and the parsing of the blueprint dialog's boxes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "smart_workspace/domain/custom_blueprints.h"
#include "platform/json_values.h"
#include "core/settings/workspace_profile.h"

namespace {

// Text that isn't valid JSON gives an empty object and no error, so a slip in a test's literal
// shows up as missing values.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Spaces and case are ignored, and "accounting" is another name for "financial". A blank or
// unknown name, such as "medical", becomes "general" and is not refused.
TEST(WorkProfile, NormalizeWorkEnvironment) {
  const std::pair<QString, QString> cases[] = {
      {"  Accounting ", "financial"},
      {"LEGAL", "legal"},
      {"engineering", "engineering"},
      {"business", "business"},
      {"financial", "financial"},
      {"medical", "general"},
      {"", "general"},
      {"   ", "general"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_work_environment(in), out) << in.toStdString();
}

TEST(WorkProfile, TemplateProfessionsForEnvironment) {
  EXPECT_EQ(template_professions_for_environment("business"), (QStringList{"business", "accounting"}));
  EXPECT_EQ(template_professions_for_environment("financial"), QStringList{"accounting"});
  // The name is normalised before it is looked up: "Accounting" becomes "financial", which gives
  // the accounting templates.
  EXPECT_EQ(template_professions_for_environment("Accounting"), QStringList{"accounting"});
  EXPECT_EQ(template_professions_for_environment("legal"), QStringList{"legal"});
  // General has no value at all, which is not the same as an empty list. An unknown name counts as
  // general and gives the same result.
  EXPECT_FALSE(template_professions_for_environment("general").has_value());
  EXPECT_FALSE(template_professions_for_environment("nonsense").has_value());
}

TEST(WorkProfile, FromDictKeepsStoredValuesAndToDictOrder) {
  // The member "x" is unknown and is ignored. date_format is absent here and is read as an empty
  // string, as the output below shows.
  const WorkspaceProfile p = WorkspaceProfile::from_dict(
      obj(R"({"work_environment": "Legal ", "region": "IL", "legal_calendar_enabled": true, "x": 1,
              "default_template_ids": ["a", "b"]})"));
  EXPECT_EQ(p.work_environment, "Legal ");  // stored unchanged; readers normalise
  EXPECT_EQ(p.region, "IL");
  EXPECT_TRUE(p.legal_calendar_enabled);
  EXPECT_EQ(p.default_template_ids, (QStringList{"a", "b"}));
  // The comparison is byte by byte, so it fixes the order of the members as well as their values.
  // Adding or moving a member in to_dict breaks it.
  EXPECT_EQ(json_fingerprint(p.to_dict()),
            QByteArray(R"({"work_environment":"Legal ","region":"IL","date_format":"",)"
                       R"("legal_calendar_enabled":true,"default_template_ids":["a","b"]})"));
  // Without stored data the environment falls back to "general".
  EXPECT_EQ(WorkspaceProfile::from_dict({}).work_environment, "general");
}

TEST(CustomBlueprintIds, SlugRules) {
  // An id is a slug of 1 to 32 characters between a fixed prefix and six hex digits. In "Real
  // Estate / Leases!" the run " / " becomes a single underscore, which gives
  // custom_real_estate_leases_ and then the digits.
  const QRegularExpression shape("^custom_[a-z0-9_]{1,32}_[0-9a-f]{6}$");
  const QString id = make_custom_blueprint_id("Real Estate / Leases!");
  EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
  EXPECT_TRUE(id.startsWith("custom_real_estate_leases_")) << id.toStdString();
  // A name without Latin letters or digits leaves nothing for the slug, so the word "blueprint"
  // takes its place.
  const QString hebrew = make_custom_blueprint_id(QString::fromUtf8("תיק אזרחי"));
  EXPECT_TRUE(QRegularExpression("^custom_blueprint_[0-9a-f]{6}$").match(hebrew).hasMatch());
  const QString arabic = make_custom_blueprint_id(QString::fromUtf8("قضية مدنية"));
  EXPECT_TRUE(arabic.startsWith("custom_blueprint_"));
  const QString long_id = make_custom_blueprint_id(QString(40, 'a'));
  // The prefix "custom_" has 7 characters; after it come 32 of the 40 letters and the underscore
  // before the hex digits, which makes 33.
  EXPECT_EQ(long_id.left(7 + 33), "custom_" + QString(32, 'a') + "_");
  EXPECT_TRUE(shape.match(long_id).hasMatch());
  // The same name gives a different id on each call, so two blueprints may share a name. The
  // difference lies in the hex digits.
  EXPECT_NE(make_custom_blueprint_id("x"), make_custom_blueprint_id("x"));
  EXPECT_TRUE(is_custom_blueprint_id(id));
  EXPECT_FALSE(is_custom_blueprint_id(""));
  EXPECT_FALSE(is_custom_blueprint_id("civil_claim"));
}

TEST(CustomBlueprintParsing, DeadlineLines) {
  // When no day count can be split off, the title is the whole trimmed line and the count is 7. A
  // count has at most five digits and no sign: 99999 is taken, while 123456 and -5 leave the line
  // whole. A separator that doesn't give a title and a count is passed over and the next rule is
  // tried, down to a split at the last blank, as in "Hearing prep 10".
  struct Case {
    QString line;
    QString title;
    int days;
  } cases[] = {
      {"File defence | 30", "File defence", 30},
      {"Appeal; 14", "Appeal", 14},
      {"Reply ,45", "Reply", 45},
      {"Hearing prep 10", "Hearing prep", 10},
      {"Collect documents", "Collect documents", 7},
      {"Pay 1,000 shekels", "Pay 1,000 shekels", 7},
      {"  Trim me |  3  ", "Trim me", 3},
      {"| 30", "|", 30},                 // empty title before "|": last-blank rule
      {"Title | x; 5", "Title | x", 5},  // "|" fails, ";" succeeds
      {QString::fromUtf8("استئناف | ٣٠"), QString::fromUtf8("استئناف"), 30},  // Arabic-Indic digits
      {QString::fromUtf8("ערעור ۱۴"), QString::fromUtf8("ערעור"), 14},        // Extended Arabic-Indic
      {"Limit | 99999", "Limit", 99999},
      {"Too long | 123456", "Too long | 123456", 7},  // six digits: not a day count
      {"Way too long 99999999999999999999", "Way too long 99999999999999999999", 7},
      {"Deadline | -5", "Deadline | -5", 7},
  };
  for (const Case& c : cases) {
    const auto r = parse_deadline_line(c.line);
    ASSERT_TRUE(r.has_value()) << c.line.toStdString();
    EXPECT_EQ(r->first, c.title) << c.line.toStdString();
    EXPECT_EQ(r->second, c.days) << c.line.toStdString();
  }
  // A blank line gives no result, unlike a line without a number, which still becomes a deadline
  // of 7 days.
  EXPECT_FALSE(parse_deadline_line("   ").has_value());
}

TEST(CustomBlueprintParsing, ItemsAndTags) {
  // A line may end in \r\n, \n or a lone \r. Items are trimmed and empty ones dropped.
  EXPECT_EQ(parse_multiline_items(" a \r\n\n b\rc \n  "), (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(parse_multiline_items("").isEmpty());
  // Tags are split at commas as well as at line breaks, with the same trimming and dropping of
  // empty pieces.
  EXPECT_EQ(parse_tags("urgent, court\nclient"), (QStringList{"urgent", "court", "client"}));
  EXPECT_EQ(parse_tags(" , a,,b , "), (QStringList{"a", "b"}));
  EXPECT_TRUE(parse_tags("  \n ").isEmpty());
}

TEST(CustomBlueprints, EnvironmentMatching) {
  CustomBlueprint eng;
  eng.work_environment = "engineering";
  // The match is open on both sides. Asking for "general" or an unknown name accepts the
  // engineering blueprint, and a blueprint whose environment was never set is accepted by each of
  // the five names below.
  EXPECT_TRUE(custom_blueprint_matches_environment(eng, "engineering"));
  EXPECT_TRUE(custom_blueprint_matches_environment(eng, "general"));
  EXPECT_TRUE(custom_blueprint_matches_environment(eng, "weird"));  // counts as general
  EXPECT_FALSE(custom_blueprint_matches_environment(eng, "legal"));
  CustomBlueprint gen;
  for (const char* env : {"legal", "financial", "engineering", "business", "general"})
    EXPECT_TRUE(custom_blueprint_matches_environment(gen, env));
}

TEST(CustomBlueprints, LoadSkipsUnusableEntriesAndRoundTrips) {
  const QJsonArray raw = QJsonDocument::fromJson(R"([
      {"blueprint_id": "custom_a_111111", "name": "A", "work_environment": "Accounting", "case_status": "filed",
       "tasks": ["t1"], "deadlines": [{"title": "d", "days_from_now": 3}, {"days_from_now": 4}, "x"],
       "note": "n", "tags": ["x"], "workflow_steps": ["s"], "extra": 1},
      {"blueprint_id": "custom_b_222222"},
      "not an object",
      {"name": "no id"},
      {"blueprint_id": "custom_c_333333", "name": "C"}
  ])")
                             .array();
  const std::vector<CustomBlueprint> list = load_custom_blueprints(raw);
  // An entry needs both an id and a name. Of the five, the one without a name, the plain string
  // and the one without an id are left out, and the rest still load.
  ASSERT_EQ(list.size(), 2u);
  const CustomBlueprint& a = list[0];
  // Here the stored "Accounting" is normalised while loading, whereas WorkspaceProfile keeps the
  // stored text.
  EXPECT_EQ(a.work_environment, "financial");
  EXPECT_EQ(a.case_status, QString("filed"));
  // The string "x" is dropped from the deadlines, but the entry without a title stays with an
  // empty one. to_workflow_template leaves such a deadline out later.
  ASSERT_EQ(a.deadlines.size(), 2u);
  EXPECT_EQ(a.deadlines[1].title, "");
  EXPECT_EQ(list[1].name, "C");
  EXPECT_TRUE(list[1].tasks.isEmpty());
  EXPECT_FALSE(list[1].case_status.has_value());
  EXPECT_EQ(list[1].work_environment, "general");
  // A status that isn't set is written as null and an empty list as [], so the stored form has the
  // same members whether or not they hold anything.
  EXPECT_EQ(
      json_fingerprint(list[1].to_dict()),
      QByteArray(R"({"blueprint_id":"custom_c_333333","name":"C","work_environment":"general",)"
                 R"("case_status":null,"tasks":[],"deadlines":[],"note":"","tags":[],"workflow_steps":[]})"));
  // The round trip starts from the loaded blueprint and not from the raw entry, since loading has
  // already changed values such as the environment.
  const auto again = CustomBlueprint::from_dict(a.to_dict());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, a);
  // The ordered-JSON overload reads the same list.
  platform::JsonArray ordered;
  for (const QJsonValue& v : raw) ordered.push_back(platform::Json::from_qjson(v));
  EXPECT_EQ(load_custom_blueprints(ordered).size(), 2u);
}

TEST(CustomBlueprints, ToWorkflowTemplate) {
  CustomBlueprint b;
  b.blueprint_id = "custom_shop_abc123";
  b.name = "Shop";
  b.case_status = QString("in_progress");
  b.tasks = {"t1", "t2"};
  b.deadlines = {{"d1", 30}, {"", 5}, {"d2", 0}};
  b.note = "  ";
  b.tags = {"x"};
  b.workflow_steps = {"s1"};
  // This is a different mapping from template_professions_for_environment, where "business" gives
  // business and accounting. Here a template has a single profession, and both general and
  // business fall to legal.
  const std::pair<const char*, const char*> professions[] = {{"business", "legal"},
                                                             {"general", "legal"},
                                                             {"legal", "legal"},
                                                             {"financial", "accounting"},
                                                             {"engineering", "engineering"}};
  // The loop changes b itself, so the template built after it carries the last environment of the
  // list, engineering.
  for (const auto& [env, profession] : professions) {
    b.work_environment = env;
    EXPECT_EQ(to_workflow_template(b).profession, profession) << env;
  }
  const sw::WorkflowTemplate t = to_workflow_template(b);
  EXPECT_EQ(t.template_id, "custom_shop_abc123");
  EXPECT_EQ(t.title_key, "Shop");
  EXPECT_EQ(t.profession_label_key, "WS unit workspace");
  EXPECT_EQ(t.case_status, QString("in_progress"));
  ASSERT_EQ(t.tasks.size(), 2u);
  EXPECT_EQ(t.tasks[1].title, "t2");
  EXPECT_EQ(t.tasks[1].description, "");
  ASSERT_EQ(t.deadlines.size(), 2u);  // the untitled one is skipped
  EXPECT_EQ(t.deadlines[0].days_from_now, 30);
  // Zero days is no reason to leave a deadline out: d2 stays and moves up behind d1.
  EXPECT_EQ(t.deadlines[1].title, "d2");
  EXPECT_TRUE(t.notes.empty());  // a blank note adds none
  // t was built before this change and keeps its empty notes, so the template has to be built
  // again to show the note.
  b.note = "Call the client";
  ASSERT_EQ(to_workflow_template(b).notes.size(), 1u);
  EXPECT_EQ(to_workflow_template(b).notes[0].content, "Call the client");
  EXPECT_EQ(t.tags, QStringList{"x"});
  EXPECT_EQ(t.workflow_steps, QStringList{"s1"});
}

}  // namespace
