#pragma once
// Arithmetic and text rules that the program's data formats were defined with:
// floor division and modulo, round half to even, lengths in code points, full
// case folding and NFKC.
#include <QJsonValue>
#include <QList>
#include <QString>
#include <cstdint>

namespace platform {

int64_t floor_div(int64_t a, int64_t b);
int64_t floor_mod(int64_t a, int64_t b);  // -90 mod 360 == 270
double floor_mod(double a, double b);
// Round half to even; with digits, to that many decimal places.
double round_half_even(double x, int digits = 0);
int64_t round_half_even_int(double x);
// Number of Unicode code points (a surrogate pair counts once).
qsizetype code_point_length(const QString& s);
// The first n code points of s.
QString code_point_left(const QString& s, qsizetype n);
// Reads a run of decimal digits of any script (Latin, Arabic-Indic, ...) with
// min_digits..max_digits code points; false, leaving out alone, otherwise.
bool read_digits(const QList<uint>& code_points, qsizetype min_digits, qsizetype max_digits, int& out);
// Full case folding ("Straße" -> "strasse"), not Qt's simple folding.
QString casefold(const QString& s);
QString nfkc(const QString& s);
// Whether a JSON value counts as set: false, 0, "", [], {} and null do not.
bool json_is_set(const QJsonValue& v);
// The one text form of a JSON value read from stored files
// and peers: strings as they are, True/False, whole numbers as digits (3.0 too, as
// Qt's reader gives it), other numbers in their shortest round-trip form (1234567.5,
// 0.1, 1e+300), arrays and objects as compact JSON; null and absent give empty text.
QString json_text(const QJsonValue& v);

}  // namespace platform
