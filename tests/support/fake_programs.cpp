/*
 * Writes small shell scripts that act in place of other programs, and reads back what they logged.
 * A script shares its path with its side files: .stdout, .stderr and .output hold bytes to replay,
 * while .calls and .env grow with each run. Both logs are NUL-separated tokens in which a lone
 * byte 036 closes a run. The reader depends on that format to pair the n-th environment record
 * with the n-th call, so writer and reader have to change together.
 */
#include "fake_programs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace testsupport {

namespace {

// Nothing is special to sh inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
QString quoted(const QString& s) {
  QString out = s;
  out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + out + QLatin1Char('\'');
}

void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The part of the script that writes the output file, given as shell lines.
QString make_script(const QString& folder, const QString& name, const FakeProgramSpec& spec,
                    const QString& output_block) {
  const QString base = QDir(folder).filePath(name);
  write_bytes(base + QStringLiteral(".stdout"), spec.standard_output);
  write_bytes(base + QStringLiteral(".stderr"), spec.standard_error);
  write_bytes(base + QStringLiteral(".output"), spec.output_content);

  QString s = QStringLiteral("#!/bin/sh\n");
  // Logged before the sleep, so a run that is killed on time-out still counts. The loop prints
  // nothing when there are no arguments; one printf with an empty "$@" would log an empty
  // argument.
  s += QStringLiteral("for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> %1\n").arg(quoted(base + ".calls"));
  s += QStringLiteral("printf '\\036\\0' >> %1\n").arg(quoted(base + ".calls"));
  static const QRegularExpression valid_name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  s += QStringLiteral("{\n");
  for (const QString& var : spec.record_env) {
    if (!valid_name.match(var).hasMatch()) continue;
    // ${X+set} tells an empty variable from an unset one: empty logs "X=", unset logs "X" with no
    // equals sign.
    s += QStringLiteral("if [ \"${%1+set}\" = set ]; then printf '%s=%s\\0' %1 \"$%1\"; else printf '%s\\0' %1; fi\n")
             .arg(var);
  }
  // The end mark is written even when no variable is recorded, which keeps .env in step with
  // .calls.
  s += QStringLiteral("printf '\\036\\0'\n} >> %1\n").arg(quoted(base + ".env"));
  if (spec.sleep_seconds > 0) s += QStringLiteral("sleep %1\n").arg(spec.sleep_seconds, 0, 'f', 3);
  if (spec.write_output) s += output_block;
  s += QStringLiteral("cat %1\n").arg(quoted(base + ".stdout"));
  s += QStringLiteral("cat %1 >&2\n").arg(quoted(base + ".stderr"));
  s += QStringLiteral("exit %1\n").arg(spec.exit_code);

  QFile f(base);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    f.write(s.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
  }
  return base;
}

}  // namespace

QString make_fake_program(const QString& folder, const QString& name, const FakeProgramSpec& spec) {
  return make_script(folder, name, spec, {});
}

QString make_fake_soffice(const QString& folder, const FakeProgramSpec& spec) {
  const QString data = quoted(QDir(folder).filePath(QStringLiteral("soffice.output")));
  // After the loop src holds the last argument: for "--outdir /o in/a.docx" the result goes to
  // /o/a.pdf.
  QString block = QStringLiteral(
      "outdir=.; prev=; src=\n"
      "for a in \"$@\"; do if [ \"$prev\" = --outdir ]; then outdir=\"$a\"; fi; prev=\"$a\"; src=\"$a\"; done\n"
      "base=$(basename \"$src\"); stem=\"${base%.*}\"\n");
  if (spec.output_name.isEmpty())
    block += QStringLiteral("cat %1 > \"$outdir/$stem.pdf\"\n").arg(data);
  else
    block += QStringLiteral("cat %1 > \"$outdir\"/%2\n").arg(data, quoted(spec.output_name));
  return make_script(folder, QStringLiteral("soffice"), spec, block);
}

QString make_fake_gs(const QString& folder, const FakeProgramSpec& spec) {
  const QString data = quoted(QDir(folder).filePath(QStringLiteral("gs.output")));
  // Without an -sOutputFile= argument nothing is written, and the script still goes on to its
  // output and exit code.
  const QString block = QStringLiteral(
                            "out=\n"
                            "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
                            "[ -n \"$out\" ] && cat %1 > \"$out\"\n")
                            .arg(data);
  return make_script(folder, QStringLiteral("gs"), spec, block);
}

std::vector<FakeProgramRun> fake_program_runs(const QString& program_path) {
  std::vector<FakeProgramRun> runs;
  QFile calls(program_path + QStringLiteral(".calls"));
  if (!calls.open(QIODevice::ReadOnly)) return runs;
  FakeProgramRun current;
  // The split leaves an empty token after the final NUL. It lands in current, which is dropped
  // because no end mark follows.
  for (const QByteArray& token : calls.readAll().split('\0')) {
    if (token == "\036") {
      runs.push_back(current);
      current = {};
    } else {
      current.arguments << QString::fromUtf8(token);  // an empty argument is kept
    }
  }
  QFile env(program_path + QStringLiteral(".env"));
  if (env.open(QIODevice::ReadOnly)) {
    size_t index = 0;
    for (const QByteArray& token : env.readAll().split('\0')) {
      if (token == "\036") {
        ++index;
        continue;
      }
      if (token.isEmpty() || index >= runs.size()) continue;
      // The first equals sign splits, so A=b=c gives A the value b=c.
      const qsizetype eq = token.indexOf('=');
      if (eq < 0)
        runs[index].environment.insert(QString::fromUtf8(token), std::nullopt);
      else
        runs[index].environment.insert(QString::fromUtf8(token.left(eq)), QString::fromUtf8(token.mid(eq + 1)));
    }
  }
  return runs;
}

}  // namespace testsupport
