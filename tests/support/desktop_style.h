#pragma once
// A Linux desktop's style, whose theme gives dialog buttons icons, for as long as the
// object lives; the plain style comes back after.
#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace testsupport {

class ScopedDesktopStyle {
 public:
  ScopedDesktopStyle() : name_(plain_name()) {
    QApplication::setStyle(new IconStyle(QStyleFactory::create(name_)));
  }
  ~ScopedDesktopStyle() { QApplication::setStyle(QStyleFactory::create(name_)); }
  ScopedDesktopStyle(const ScopedDesktopStyle&) = delete;
  ScopedDesktopStyle& operator=(const ScopedDesktopStyle&) = delete;

 private:
  class IconStyle : public QProxyStyle {
   public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
      if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
      return QProxyStyle::styleHint(hint, option, widget, answer);
    }
  };
  // A window wraps the style it finds, and a wrapper has no name of its own.
  static QString plain_name() {
    const QStyle* style = QApplication::style();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) style = proxy->baseStyle();
    return style->name();
  }
  QString name_;
};

}  // namespace testsupport
