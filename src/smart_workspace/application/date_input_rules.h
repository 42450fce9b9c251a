#pragma once
// Dates and times are shown and typed the same way in every language: DD/MM/YYYY and
// 24-hour HH:mm with Latin digits, read left to right. These are the pure rules; the
// editor widgets and the calendar build on them.
#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>
#include <utility>

inline constexpr char DATE_DISPLAY_FORMAT[] = "dd/MM/yyyy";
inline constexpr char DATETIME_DISPLAY_FORMAT[] = "dd/MM/yyyy HH:mm";
inline constexpr char TIME_DISPLAY_FORMAT[] = "HH:mm";
inline constexpr char DATE_PLACEHOLDER[] = "DD/MM/YYYY";
inline constexpr char DATETIME_PLACEHOLDER[] = "DD/MM/YYYY HH:mm";
inline constexpr char TIME_PLACEHOLDER[] = "17:30";
inline constexpr char WESTERN_DATE_ISLAND_NAME[] = "wsWesternDateIsland";

QString date_display_format(const QString& language_code = {});
QString datetime_display_format(const QString& language_code = {});
// Month and weekday names: Arabic (Israel) for "ar", Hebrew (Israel) for "he", English
// (United Kingdom) otherwise; the code is trimmed, lower-cased and cut to two letters.
QLocale calendar_locale_for_language(const QString& language_code);
// The C locale: Latin digits for every date, time and number editor.
QLocale western_number_locale();

// The Latin digit of an Arabic-Indic (U+0660-0669) or Extended Arabic-Indic (U+06F0-06F9)
// digit; other characters come back unchanged.
QChar latin_digit_for(QChar c);
// Replaces every Eastern digit of the text by its Latin digit.
QString latinize_digits(const QString& text);

// DD/MM/YYYY, zero-padded, Latin digits, whatever the language; empty for an invalid date.
QString format_date_text(const QDate& value, const QString& language_code = {});
// The text forced left to right inside a right-to-left line (U+202D ... U+202C).
QString _ltr_text(const QString& text);

// A typed date: direction marks removed, six strict forms (D/M/YYYY, YYYY/M/D, YYYY-M-D,
// D-M-YYYY, YYYY.M.D, D.M.YYYY), then a loose three-number reading. Digits of any
// script count. The language code does not change the result.
std::optional<QDate> parse_manual_date(const QString& text,
                                       const QString& language_code = QStringLiteral("he"));
// A typed time (24-hour) as people write it: "H:MM", "HH:MM", "H.MM", "HH.MM", "HMM"
// or "HHMM", digits of any script, direction marks ignored; (hour, minute) or absent.
std::optional<std::pair<int, int>> parse_manual_time(const QString& text);
