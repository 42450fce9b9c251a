/*
 * Wraps the application's current style in a proxy that answers one style hint itself, so dialog
 * button boxes show no icons, and passes all other hints on.
 */
#include "core/ui/text_only_dialog_buttons.h"

#include <QApplication>
#include <QProxyStyle>

namespace {

class TextOnlyDialogButtons : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

}  // namespace

void use_text_only_dialog_buttons() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QStyle* current = QApplication::style();
  // A second call finds the proxy and returns, so proxies never stack.
  if (!current || dynamic_cast<TextOnlyDialogButtons*>(current)) return;
  // The proxy takes the current style over, so the application does not delete it.
  QApplication::setStyle(new TextOnlyDialogButtons(current));
}
