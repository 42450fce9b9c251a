#pragma once
// The body of an unattended reply drafted by an outside chat-completions service,
// with a rule-based fallback body when the service is not configured, fails or
// answers with nothing. The request blocks the calling thread (a sync worker) up to
// the time-out and can be cancelled from another thread. The key is never logged.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace sw {

struct LegalReplyAgentContext {
  QString language;
  QString request_title;
  QString request_details;
  QString case_name;
  QString case_number;
  QString party_one;
  QString party_two;
  QString judge_name;
  QString date_text;
  QString template_excerpt;
};

struct LegalReplyAgentResult {
  QString body;
  bool used_ai = false;
  QString note;  // "no_api_key", "empty_ai_response", "ai_error:<text>"; empty from the service
};

inline constexpr char DEFAULT_LEGAL_AI_BASE_URL[] = "https://api.openai.com/v1";
inline constexpr char DEFAULT_LEGAL_AI_MODEL[] = "gpt-4o-mini";
inline constexpr int DEFAULT_LEGAL_AI_TIMEOUT_MS = 60000;
// Answers larger than this are not read.
inline constexpr qint64 MAX_LEGAL_AI_ANSWER_BYTES = qint64(8) * 1024 * 1024;

// The contextual body used when the service does not write one.
QString legal_reply_fallback_body(const LegalReplyAgentContext& context);
// The request's texts and body (exposed for tests and for the benchmark).
QString legal_reply_system_text(const QString& language);
QString legal_reply_user_text(const LegalReplyAgentContext& context);
QByteArray legal_reply_request_body(const QString& model, const LegalReplyAgentContext& context);

class LegalReplyAiAgent {
 public:
  // Each setting: the argument, else its environment variable, else the default.
  explicit LegalReplyAiAgent(const std::optional<QString>& api_key = std::nullopt,
                             const std::optional<QString>& base_url = std::nullopt,
                             const std::optional<QString>& model = std::nullopt,
                             std::optional<int> timeout_ms = std::nullopt);

  bool is_configured() const { return !api_key_.isEmpty(); }
  const QString& base_url() const { return base_url_; }
  const QString& model() const { return model_; }
  int timeout_ms() const { return timeout_ms_; }

  // A set flag aborts a running request (the fallback body is then returned).
  void set_cancel_flag(std::shared_ptr<std::atomic<bool>> cancel) { cancel_ = std::move(cancel); }

  // Never throws.
  LegalReplyAgentResult draft(const LegalReplyAgentContext& context) const noexcept;

 private:
  // The answer's text, or a failure text in `error`.
  QString request_completion(const LegalReplyAgentContext& context, QString& error) const;

  QString api_key_;
  QString base_url_;
  QString model_;
  int timeout_ms_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace sw
