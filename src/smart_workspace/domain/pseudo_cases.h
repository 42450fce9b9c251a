#pragma once
// The two pseudo-cases of the companion tasks application: "Remind Later"
// reminders and reply-preparation jobs, recognised by fixed ids, sources and
// title prefixes in three languages. Pure text tests; nothing reads the database.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "smart_workspace/domain/translator.h"

namespace sw {

extern const QString REMIND_LATER_WORKSPACE_ID;  // "mobile-remind-later"
extern const QString REMIND_LATER_SOURCE;        // "remind_later"
extern const QString REMIND_LATER_CASE_KEY;      // "__remind_later__"
const QStringList& REMIND_LATER_CASE_NAMES();
const QStringList& REMIND_LATER_TITLE_PREFIXES();

extern const QString PREPARE_LEGAL_REPLY_WORKSPACE_ID;  // "mobile-prepare-legal-reply"
extern const QString PREPARE_LEGAL_REPLY_SOURCE;        // "prepare_legal_reply"
extern const QString LEGAL_REPLY_READY_SOURCE;          // "legal_reply_ready"
const QStringList& PREPARE_LEGAL_REPLY_TITLE_PREFIXES();

// Remind Later case name for a language code ("ar…" Arabic, "en…" English, else Hebrew).
QString localized_case_name(const std::optional<QString>& language_code);
// The translation of "WS remind later case"; the Hebrew name when the translator fails.
QString display_case_name(const Translator& translator);
bool is_remind_later_case_name(const std::optional<QString>& name);
bool has_remind_later_title_prefix(const std::optional<QString>& title);
bool is_remind_later_workspace(const std::optional<QString>& workspace_id,
                               const std::optional<QString>& workspace_name = std::nullopt);
bool is_remind_later_deadline(const std::optional<QString>& title = std::nullopt,
                              const std::optional<QString>& workspace_id = std::nullopt,
                              const std::optional<QString>& workspace_name = std::nullopt,
                              const std::optional<QString>& source = std::nullopt,
                              const std::optional<QJsonObject>& payload = std::nullopt);
// The interface language of the saved settings; "he" when unreadable or unset.
QString docs_ui_language();

bool is_prepare_legal_reply_workspace(const std::optional<QString>& workspace_id);
bool is_prepare_legal_reply_payload(const std::optional<QString>& source = std::nullopt,
                                    const std::optional<QJsonObject>& payload = std::nullopt,
                                    const std::optional<QString>& title = std::nullopt,
                                    const std::optional<QString>& workspace_id = std::nullopt);
bool is_legal_reply_ready_payload(const std::optional<QString>& source = std::nullopt,
                                  const std::optional<QJsonObject>& payload = std::nullopt);
QString format_prepare_title(const QString& request_title, const QString& case_query = QString());

}  // namespace sw
