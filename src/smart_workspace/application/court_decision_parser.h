#pragma once
// Reading a court's short decision ("החלטה") into a seed for a reply: dates, judge,
// order lines, relative time limits, a Hebrew summary and a numbered draft body.
// Nothing leaves the machine; OCR goes through the PDF text service.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace sw {

struct CourtDecisionSummary {
  QString source_path;
  QString source_name;
  QString text_source;  // "yellow", "yellow+full", "native", "ocr" or "empty"
  QString decision_date;
  QString response_deadline;
  QString review_date;
  QString judge_name;
  QStringList ordered_actions;
  QList<QPair<int, QString>> within_days;
  QStringList hearing_dates;
  QString raw_excerpt;
  QString summary_he;
  QString suggested_title;
  QString reply_seed_he;

  bool has_signal() const;
};

// (shown name, path)
using DecisionChoice = std::pair<QString, QString>;

int score_decision_filename(const QString& name);
QList<DecisionChoice> rank_decision_pdfs(const QList<DecisionChoice>& choices);
std::optional<DecisionChoice> pick_latest_decision_pdf(const QList<DecisionChoice>& choices,
                                                       int min_score = 100);

// "DD.MM.YYYY" from the first numeric / Hebrew-month date of the text, or empty.
QString normalize_numeric_date(const QString& text);
QString normalize_hebrew_month_date(const QString& text);
QString compact_decision_whitespace(const QString& text);
// The text inside yellow stamps of the first pages, compacted; empty when none.
QString extract_yellow_stamp_text(const QString& file_path);
QStringList extract_order_lines(const QString& text);
QString extract_decision_date(const QString& text);

// (text, source). Errors of the PDF text service pass to the caller.
std::pair<QString, QString> extract_decision_text(const QString& file_path, bool allow_ocr = true);
CourtDecisionSummary parse_court_decision_text(const QString& text, const QString& source_path = QString(),
                                               const QString& source_name = QString(),
                                               const QString& text_source = QString());
CourtDecisionSummary read_and_parse_decision_pdf(const QString& file_path,
                                                 const QString& display_name = QString(),
                                                 bool allow_ocr = true);

}  // namespace sw
