// Problems with the user's data files (settings, case database, recent work,
// signature list) reported anywhere in the program are told in a window, once
// per kind and session, when no other question is open.
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include "core/app/tolvan_docs_app.h"
#include "platform/data_notices.h"
#include "platform/guarded.h"
#include "platform/prompter.h"

namespace {

constexpr int kNoticeRetryMs = 400;

QString notice_key(platform::DataNoticeKind kind) {
  using K = platform::DataNoticeKind;
  switch (kind) {
    case K::SettingsNotSaved:
      return QStringLiteral("Data notice settings not saved");
    case K::SettingsDamaged:
      return QStringLiteral("Data notice settings damaged");
    case K::CaseDataUnavailable:
      return QStringLiteral("Data notice case data unavailable");
    case K::CaseDatabaseDamaged:
      return QStringLiteral("Data notice case database damaged");
    case K::CaseLogRefused:
      return QStringLiteral("Data notice case log refused");
    case K::WorkContextNotSaved:
      return QStringLiteral("Data notice work context not saved");
    case K::WorkContextDamaged:
      return QStringLiteral("Data notice work context damaged");
    case K::SignaturesNotSaved:
      return QStringLiteral("Data notice signatures not saved");
    case K::SignaturesRebuilt:
      return QStringLiteral("Data notice signatures rebuilt");
  }
  return {};
}

}  // namespace

QString TolvanDocsApp::data_notice_text(const QList<platform::DataNotice>& notices) const {
  QStringList parts;
  for (const platform::DataNotice& n : notices) {
    QStringList lines{t(notice_key(n.kind))};
    if (!n.path.isEmpty())
      lines << t(QStringLiteral("Data notice file")).replace(QStringLiteral("{path}"), n.path);
    if (!n.reason.isEmpty())
      lines << t(QStringLiteral("Data notice reason")).replace(QStringLiteral("{reason}"), n.reason);
    if (!n.kept_aside.isEmpty())
      lines << t(QStringLiteral("Data notice kept aside")).replace(QStringLiteral("{path}"), n.kept_aside);
    parts << lines.join(QLatin1Char('\n'));
  }
  return parts.join(QStringLiteral("\n\n"));
}

void TolvanDocsApp::_watch_data_notices() {
  QPointer<TolvanDocsApp> self(this);
  // Called on whichever thread reported; the window answers on its own.
  _data_notice_listener = platform::add_data_notice_listener([self] {
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self) platform::guarded("DATA", [&] { self->_show_data_notices(); });
        },
        Qt::QueuedConnection);
  });
  // What went wrong before this window existed (its own settings, the database check).
  QTimer::singleShot(0, this, [this] { platform::guarded("DATA", [this] { _show_data_notices(); }); });
}

void TolvanDocsApp::_stop_watching_data_notices() {
  if (_data_notice_listener) platform::remove_data_notice_listener(_data_notice_listener);
  _data_notice_listener = 0;
}

void TolvanDocsApp::_show_data_notices() {
  if (!platform::has_data_notices() || _data_notice_open) return;
  // Told in a window the user sees, after the question open now (never stacked on it).
  if (!isVisible() || QApplication::activeModalWidget()) {
    QTimer::singleShot(kNoticeRetryMs, this,
                       [this] { platform::guarded("DATA", [this] { _show_data_notices(); }); });
    return;
  }
  const QList<platform::DataNotice> notices = platform::take_data_notices();
  if (notices.isEmpty()) return;
  _data_notice_open = true;
  platform::prompter().warning(this, t(QStringLiteral("Data notice title")), data_notice_text(notices));
  _data_notice_open = false;
  // Anything reported while the box was open.
  if (platform::has_data_notices())
    QTimer::singleShot(0, this, [this] { platform::guarded("DATA", [this] { _show_data_notices(); }); });
}
