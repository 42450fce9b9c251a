#pragma once
// Drawn and cropped signatures on their way to the library: written into a
// folder of this process that only its owner can enter (0700), through a file
// opened exclusively under a fresh name, so no other user can swap the file
// between writing and reading. The importer removes each file once the
// library holds its copy; the folder goes when the program ends, or with the
// next start's sweep when the program was killed (it is held locked meanwhile).
#include <QImage>
#include <QString>

// The name the folder starts with, under the temporary folder.
inline constexpr char SIGNATURE_TEMP_PREFIX[] = "tolvan-signatures";

// The private folder (created on first use), or empty when it cannot be made.
QString signature_temp_dir();
// The written file's path, or empty when it could not be written.
QString write_signature_temp_png(const QImage& image, const QString& prefix);
