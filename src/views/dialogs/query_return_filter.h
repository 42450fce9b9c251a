#pragma once
// Return in a dialog's query field runs its search and goes no further. The key
// would otherwise reach the dialog, whose default button (a button box makes its
// first accepting button the default when shown) opens the first hit at once.
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <functional>

#include "platform/guarded.h"

class QueryReturnFilter : public QObject {
 public:
  QueryReturnFilter(QLineEdit* edit, std::function<void()> run) : QObject(edit), run_(std::move(run)) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
      if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        platform::guarded("SEARCH", [this] {
          if (run_) run_();
        });
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> run_;
};
