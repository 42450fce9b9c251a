/*
 * Builds a WorkspaceService with nothing but a store among its parts, after the base SetUp has
 * run. Helpers reach it through service(), so a derived fixture can put a fuller service in
 * service_ and still use them.
 */
#pragma once
// A case service on a fresh database, with helpers that write small files.
#include <QDir>
#include <QFile>
#include <memory>

#include "smart_workspace/application/workspace_service.h"
#include "support/pdf_builder.h"
#include "workspace_fixture.h"

namespace sw::testing {

class ServiceTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    WorkspaceServiceParts parts;
    parts.store = store();
    service_ = std::make_unique<WorkspaceService>(std::move(parts));
  }
  WorkspaceService& service() { return *service_; }

  // Creates missing parent folders first, so "a/b.txt" works in an empty directory. Writing the
  // same name again replaces the old content.
  QString write_file(const QString& relative, const QByteArray& bytes) {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    return file;
  }
  // Makes a one-page PDF that carries the given lines as its text.
  QString write_pdf(const QString& relative, const QStringList& lines) {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    testpdf::PageSpec page;
    page.lines = lines;
    testpdf::PdfBuilder().page(page).write(file);
    return file;
  }
  QString folder(const QString& relative) {
    QDir().mkpath(path(relative));
    return path(relative);
  }
  QString new_case(const QString& name = QStringLiteral("Case")) {
    return service().create_workspace(name).workspace.workspace_id();
  }

  std::unique_ptr<WorkspaceService> service_;
};

}  // namespace sw::testing
