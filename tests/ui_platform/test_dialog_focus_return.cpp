#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProgressDialog>

#include "views/dialog_focus_return.h"

namespace {

// A dialog over the window closes: the window has the keys again, with the
// widget that had them. A window the user went to meanwhile keeps them.
TEST(DialogFocusReturn, TheWindowUnderAClosingDialogHasTheKeysAgain) {
  views::DialogFocusReturn filter;
  qApp->installEventFilter(&filter);
  struct Row {
    const char* name;
    bool window_modal_progress;
    bool other_window_active;
  };
  for (const Row& row : {Row{"a finder", false, false}, Row{"a loading box", true, false},
                         Row{"another window went to", false, true}}) {
    SCOPED_TRACE(row.name);
    QWidget window;
    new QLineEdit(&window);
    auto* page_view = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    page_view->setFocus();
    QWidget other;

    QDialog finder(&window);
    QProgressDialog busy(QStringLiteral("Loading file..."), QString(), 0, 0, &window);
    QDialog* dialog = &finder;
    if (row.window_modal_progress) {
      busy.setWindowModality(Qt::WindowModal);
      dialog = &busy;
    }
    dialog->show();
    QApplication::setActiveWindow(dialog);
    if (row.other_window_active) {
      other.show();
      QApplication::setActiveWindow(&other);
    }
    dialog->hide();
    QApplication::processEvents();

    EXPECT_EQ(QApplication::activeWindow(), row.other_window_active ? &other : &window);
    if (!row.other_window_active) {
      EXPECT_EQ(QApplication::focusWidget(), page_view);
    }
  }
  qApp->removeEventFilter(&filter);
}

}  // namespace
