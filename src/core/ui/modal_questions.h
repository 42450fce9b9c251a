#pragma once
// Questions never stack: work that would open a box or dialog while another
// modal question is open (the case question of a document just opened, the
// first start's work environment) waits until that one is answered.
#include <QObject>
#include <functional>

namespace modal_questions {

// True while a modal dialog or message box is open in the application.
bool question_open();

// Runs fn on a later turn of the event loop once no modal question is open;
// while one is, looks again every retry_ms. Nothing runs once context is
// gone. fn runs guarded under tag.
void run_when_answered(QObject* context, const char* tag, std::function<void()> fn, int retry_ms);

}  // namespace modal_questions
