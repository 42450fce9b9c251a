#pragma once
// Stand-ins for soffice and gs: small shell scripts written into a folder,
// behaving as the test says. Each run records its arguments (and chosen
// environment variables) so the test can check the exact command.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace testsupport {

struct FakeProgramSpec {
  int exit_code = 0;
  QByteArray standard_output;
  QByteArray standard_error;
  double sleep_seconds = 0;      // before anything else (time-out tests; keep it short)
  bool write_output = true;      // write the output file (see make_fake_soffice / make_fake_gs)
  QByteArray output_content = "%PDF-1.4\n%fake\n";
  QString output_name;           // soffice only: file name in --outdir instead of "<stem>.pdf"
  QStringList record_env;        // environment variables to record per run
};

struct FakeProgramRun {
  QStringList arguments;
  QMap<QString, std::optional<QString>> environment;  // nullopt: the variable was unset
};

// A script named `name` in folder that records its runs, sleeps, writes
// standard output and error and exits as its FakeProgramSpec `spec` says (no output file).
QString make_fake_program(const QString& folder, const QString& name, const FakeProgramSpec& spec);
// "soffice": writes output_content to "<--outdir>/<stem of the last argument>.pdf".
QString make_fake_soffice(const QString& folder, const FakeProgramSpec& spec = {});
// "gs": writes output_content to the path of its -sOutputFile= argument.
QString make_fake_gs(const QString& folder, const FakeProgramSpec& spec = {});
// The runs of a fake program so far, oldest first.
std::vector<FakeProgramRun> fake_program_runs(const QString& program_path);

}  // namespace testsupport
