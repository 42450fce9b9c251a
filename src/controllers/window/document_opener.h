#pragma once
// Which window a chosen file opens in: a window that shows a document keeps
// it, and the file gets a new window cascaded from it.
#include <QObject>
#include <QString>

#include "controllers/window/window_manager.h"

class DocumentWindow;

class DocumentOpener : public QObject {
  Q_OBJECT
 public:
  explicit DocumentOpener(WindowManager* manager, QObject* parent = nullptr)
      : QObject(parent), window_manager(manager) {}

  WindowManager* window_manager = nullptr;

  // The new window when one was made, else the result of the window's own load.
  DocumentWindow* open_document(DocumentWindow* app, const WindowManager::WindowFactory& factory,
                                const QString& file_path);
};
