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

// A main window closes (Ctrl+Q in the second of two): the window the user was in
// last before it has the keys. Closing a window the user is not in changes nothing.
TEST(DialogFocusReturn, TheWindowUsedLastBeforeAClosingWindowHasTheKeys) {
  views::DialogFocusReturn filter;
  qApp->installEventFilter(&filter);
  struct Row {
    const char* name;
    const char* used;  // the windows activated, in order
    char closing;
    char expected;
  };
  for (const Row& row :
       {Row{"the second of two", "ab", 'b', 'a'}, Row{"one used before the first", "bca", 'a', 'c'},
        Row{"one the user is not in", "ab", 'a', 'b'}}) {
    SCOPED_TRACE(row.name);
    QWidget windows[3];
    QLineEdit* fields[3];
    for (int i = 0; i < 3; ++i) {
      fields[i] = new QLineEdit(&windows[i]);
      windows[i].show();
    }
    QApplication::processEvents();  // the activations the windows' showing brings come first
    for (const char* used = row.used; *used; ++used) {
      QWidget& window = windows[*used - 'a'];
      QApplication::setActiveWindow(&window);
      fields[*used - 'a']->setFocus();
      QApplication::processEvents();
    }
    windows[row.closing - 'a'].hide();
    QApplication::processEvents();

    EXPECT_EQ(QApplication::activeWindow(), &windows[row.expected - 'a']);
    EXPECT_EQ(QApplication::focusWidget(), fields[row.expected - 'a']);
  }
  qApp->removeEventFilter(&filter);
}

}  // namespace
