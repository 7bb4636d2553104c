// Text that came from a device or a file (names, identifiers, addresses,
// error texts), made safe for where it is shown. A device may send any
// bytes: invalid UTF-8 that makes a JSON writer throw, or escape sequences
// that clear a terminal or forge a line of output.
#ifndef BASE_UNTRUSTED_TEXT_H_
#define BASE_UNTRUSTED_TEXT_H_

#include <string>
#include <string_view>

namespace ovra {

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points above U+10FFFF included)
// replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// REQUIRES: `text` is valid UTF-8 (ValidUtf8's result).
// For a terminal or a log line: control characters (C0, DEL and C1) as
// "\x1b" or "\u009b", and the backslash doubled, so that no escape
// sequence reaches the terminal and what looks like an escape is one.
std::string EscapeControls(std::string_view text);

// Both: untrusted bytes as one safe line of text.
inline std::string PrintableText(std::string_view text) { return EscapeControls(ValidUtf8(text)); }

// REQUIRES: `text` is valid UTF-8.
// One CSV field (RFC 4180): quoted, with quotes doubled, when it holds a
// comma, a quote, a line break or a control character; as is otherwise.
std::string CsvField(std::string_view text);

// REQUIRES: `text` is valid UTF-8.
// For XML and HTML text and attribute values: & < > " ' as references, and
// the control characters XML does not allow (all C0 but tab, line feed and
// carriage return) as U+FFFD.
std::string MarkupText(std::string_view text);

// A Prometheus label value between double quotes: made valid UTF-8 (as
// Prometheus refuses a scrape with invalid UTF-8 in a label), with
// backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace ovra

#endif  // BASE_UNTRUSTED_TEXT_H_
