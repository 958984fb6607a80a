// Any bytes as XML and JSON text. Names can hold any UTF-8 and messages any
// bytes, while XML 1.0 cannot carry most control characters at all, not even
// as references, and both formats must be valid UTF-8. What cannot be carried
// is written as the text \xNN, byte by byte; everything else is kept.
#pragma once

#include <string>
#include <string_view>

namespace report_export {

// The text that stands for `bytes` once escaping is undone: the bytes
// themselves, except that each byte of an ill-formed UTF-8 sequence, and of a
// character XML 1.0 cannot carry (C0 controls other than tab, line feed and
// carriage return; U+FFFE, U+FFFF), becomes \xNN with upper-case hex digits.
std::string CarriedText(std::string_view bytes);

// Appends `bytes` as XML character data or an attribute value (between double
// quotes): & < > " ' as entities; tab, line feed and carriage return as
// character references in attributes, and carriage return in text, so that a
// reader's normalisation gives them back unchanged.
void AppendXml(std::string& out, std::string_view bytes, bool attribute);

// Appends `bytes` as a JSON string, double quotes included, that reads back
// as CarriedText(bytes).
void AppendJsonString(std::string& out, std::string_view bytes);

}  // namespace report_export
