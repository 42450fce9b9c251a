/*
 * Gives annotation tests a real Qt scene and view behind the window interface, and records what is
 * reported to it. Tests set up the page geometry first, then read the counters and message lists.
 */
#pragma once
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QVBoxLayout>
#include <QWidget>

#include "controllers/annotation_controller.h"

// A window stand-in: a view on a scene with a column of pages.
class FakeAnnotationWindow : public QWidget, public AnnotationWindow {
 public:
  FakeAnnotationWindow() {
    // Scene and view are children of this widget, so Qt deletes them with it and the raw pointers
    // own nothing.
    scene = new QGraphicsScene(this);
    view = new QGraphicsView(scene, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    resize(800, 600);
  }
  QList<QRectF> annotation_page_rects() const override { return pages; }
  void mark_document_changed() override { ++changes; }
  // Shares one list with the status messages, in order of arrival.
  void show_success_message(const QString& text) override { messages << text; }
  QGraphicsScene* annotation_scene() const override { return scene; }
  QGraphicsView* annotation_view() const override { return view; }
  int current_page_index() const override { return current; }
  void show_status_message(const QString& text, int) override { messages << text; }
  void show_warning(const QString& title, const QString& text) override { warnings << title + ": " + text; }
  void pin_text_tools_bar() override { pinned = true; }

  // Pages of w x h laid out from (20, 20) with 25 between them.
  void lay_out(int count, double w = 1190, double h = 1684) {
    // A second call replaces the column but leaves the current page index as it was.
    pages.clear();
    double y = 20;
    for (int i = 0; i < count; ++i) {
      pages.append(QRectF(20, y, w, h));
      y += h + 25;
    }
    // With two default pages the tops are 20 and 1729, y ends at 3438, and the scene is 1270 x
    // 3498.
    scene->setSceneRect(0, 0, w + 80, y + 60);
  }

  QGraphicsScene* scene;
  QGraphicsView* view;
  QList<QRectF> pages;
  int current = 0;
  int changes = 0;
  bool pinned = false;
  QStringList messages;
  QStringList warnings;
};
