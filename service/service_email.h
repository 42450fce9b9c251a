#pragma once
// E-mail addresses as account names. Two addresses that look the same must name
// one account: they are compared in NFC and case-folded, and addresses with
// characters that do not show (zero-width, direction controls, other format
// characters) are not taken for new accounts.
#include <QString>

namespace tolvan_service {

// The form a new account's address is stored and shown in: trimmed, NFC, lower case.
QString normalize_email(const QString& email);
// The form addresses are compared in: trimmed, NFC, case-folded; the domain
// in NFKC without trailing dots, and a local part in NFKC when that makes it ASCII.
QString email_key(const QString& email);
// Latin and Cyrillic letters in one label (a dot-separated part of the name or
// of the domain), as in a look-alike of another address.
bool mixes_latin_and_cyrillic(const QString& email);
// The form stored by earlier versions (trimmed, lower case): an account stored
// so is still found by exactly that text.
QString legacy_email(const QString& email);
// Holds a character that does not show or that changes the direction of the
// text around it, a control character, a space, or a lone surrogate.
bool has_hidden_characters(const QString& email);

}  // namespace tolvan_service
