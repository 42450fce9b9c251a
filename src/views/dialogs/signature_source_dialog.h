/*
 * Declares the clickable card and the dialog built from such cards; a card's source string travels
 * through chosen into selected_source.
 */
#pragma once
// The chooser a new signature starts from: camera, drawing or image file.
#include <QDialog>
#include <QFrame>
#include <QString>
#include <functional>

class SourceOptionFrame : public QFrame {
  Q_OBJECT
 public:
  SourceOptionFrame(const QString& title, const QString& subtitle, QString source, bool primary,
                    QWidget* parent = nullptr);
  // The key sent with chosen, kept apart from the translated title.
  QString source;

 signals:
  void chosen(const QString& source);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class SignatureSourceDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* SOURCE_CAMERA = "camera";
  static constexpr const char* SOURCE_DRAW = "draw";
  static constexpr const char* SOURCE_FILE = "file";

  explicit SignatureSourceDialog(QWidget* parent = nullptr,
                                 std::function<QString(const QString&)> translate = {});
  // One of the SOURCE_ values after a card was pressed, empty after Cancel.
  QString selected_source;
};
