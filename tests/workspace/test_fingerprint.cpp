// Content digests of files and the in-memory registry of where each was seen.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"

using namespace sw;

namespace {

// Opening with WriteOnly truncates an existing file, so a second call replaces the content. The
// file closes when f goes out of scope, which flushes the bytes before the caller reads the path.
// EXPECT is used because ASSERT cannot appear in a function that returns a value.
QString write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// Expected digests are computed in one go from memory, independently of the calculator's reading
// of the file. The result is lower-case hex.
QString sha256(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace

TEST(FingerprintCalculator, DigestsFollowContentNotPath) {
  QTemporaryDir dir;
  const FingerprintCalculator calc;
  // An empty file is valid input and yields the well-known SHA-256 of zero bytes.
  EXPECT_EQ(calc.compute(write(dir.filePath("empty.pdf"), {})).value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Larger than one read block, with a tail, so block boundaries are crossed.
  QByteArray big((1 << 20) * 2 + 12345, '\0');
  // The buffer has 2109497 bytes, so the largest product is about 276 million and fits in an int.
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 7));
  const QString a = write(dir.filePath("a.bin"), big);
  const QString b = write(dir.filePath("copy of a.bin"), big);
  const DocumentFingerprint fa = calc.compute(a);
  EXPECT_EQ(fa.value(), sha256(big));
  EXPECT_EQ(fa.algorithm(), "sha256");
  EXPECT_EQ(calc.compute(b).value(), fa.value());
  // Rewriting the same path with one more byte must change the digest, which a result remembered
  // by path would miss.
  write(b, big + "x");
  EXPECT_NE(calc.compute(b).value(), fa.value());
}

TEST(FingerprintCalculator, MissingPathsAndFolders) {
  QTemporaryDir dir;
  const FingerprintCalculator calc;
  try {
    // A folder exists but is no document, so it gives the same error as a missing path, with the
    // path in the message.
    calc.compute(dir.path());
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Document not found: ") + dir.path());
  }
  EXPECT_THROW(calc.compute(dir.filePath("nope.pdf")), FileNotFoundError);
  // Braces are needed: with parentheses this statement would declare a function named QString
  // instead of building an object.
  EXPECT_THROW(DocumentFingerprint{QString()}, ValueError);
}

TEST(FingerprintCalculator, TypeByExtensionAndIdentity) {
  const FingerprintCalculator calc;
  // None of these paths has to exist, because the type comes from the name alone. Case is ignored
  // and the last extension decides.
  EXPECT_EQ(calc.detect_type(QStringLiteral("/x/Brief.PDF")), DocumentType::PDF);
  EXPECT_EQ(calc.detect_type(QStringLiteral("/x/brief.pdf.docx")), DocumentType::UNKNOWN);
  EXPECT_EQ(calc.detect_type(QStringLiteral("/x/brief")), DocumentType::UNKNOWN);
  QTemporaryDir dir;
  const auto identity = calc.build_identity(write(dir.filePath("Brief.PDF"), "%PDF-1.7"));
  EXPECT_EQ(identity.display_name(), "Brief.PDF");
  EXPECT_EQ(identity.document_type(), DocumentType::PDF);
  EXPECT_EQ(identity.fingerprint_value(), sha256("%PDF-1.7"));
}

TEST(FingerprintRegistry, KeepsFirstIdentityAndLatestPath) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
  FingerprintRegistry registry;
  const DocumentIdentity first(DocumentFingerprint("d1"), DocumentType::PDF, "first.pdf");
  const DocumentIdentity second(DocumentFingerprint("d1"), DocumentType::UNKNOWN, "second.bin");
  registry.register_identity(first, dir.filePath("first.pdf"));
  // Both identities carry the digest "d1", so this call updates the entry instead of adding one.
  // Neither file was written to disk, so registering does not depend on the content being there.
  const RegistryEntry entry = registry.register_identity(second, dir.path() + "/sub/../second.bin");
  EXPECT_EQ(entry.identity.display_name(), "first.pdf");
  // The path is stored in resolved form, without the "sub/.." detour, so it equals the direct path
  // to second.bin.
  EXPECT_EQ(entry.last_known_path, platform::resolve_path(dir.filePath("second.bin")));
  EXPECT_EQ(registry.resolve_path("d1"), entry.last_known_path);
  EXPECT_EQ(registry.to_reference("d1")->display_name, "first.pdf");
  EXPECT_TRUE(registry.contains("d1"));
  // The result tells whether an entry was there. Removing it again returns false without an error,
  // and later lookups come back empty.
  EXPECT_TRUE(registry.remove("d1"));
  EXPECT_FALSE(registry.remove("d1"));
  EXPECT_FALSE(registry.get("d1"));
  EXPECT_FALSE(registry.to_reference("d1"));
}
