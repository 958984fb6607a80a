// Escaping for XML and JSON: what each kind of byte becomes, and that the two
// formats give a name the same text.
#include "tools/report_export/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace report_export {
namespace {

// The carried field is the text both formats hand to a reader, before each adds its own escaping.
// Bytes that cannot be carried become a backslash, x and two upper-case hex digits: byte 0x01
// turns into four characters, which XML holds as they are and JSON holds with the backslash
// doubled.
struct EscapeCase {
  const char* label;
  // A std::string with an explicit length, where needed, lets a case contain a NUL byte.
  std::string bytes;
  std::string xml_text, xml_attribute, json, carried;
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, EachForm) {
  const EscapeCase& c = GetParam();
  std::string text, attribute, json;
  // The flag selects the attribute form. A parser turns a literal tab or newline in an attribute
  // into a blank, so these become references there but stay literal in element text; a carriage
  // return needs a reference in both.
  AppendXml(text, c.bytes, false);
  AppendXml(attribute, c.bytes, true);
  AppendJsonString(json, c.bytes);
  EXPECT_EQ(text, c.xml_text) << c.label;
  EXPECT_EQ(attribute, c.xml_attribute) << c.label;
  EXPECT_EQ(json, c.json) << c.label;
  EXPECT_EQ(CarriedText(c.bytes), c.carried) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    testing::Values(
        EscapeCase{"markup", "a<b>&\"c\"'d]]>", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d]]&gt;",
                   "a&lt;b&gt;&amp;&quot;c&quot;&apos;d]]&gt;", R"("a<b>&\"c\"'d]]>")",
                   "a<b>&\"c\"'d]]>"},
        EscapeCase{"white space kept through a reader's normalisation", "a\tb\nc\rd",
                   "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d", R"("a\u0009b\u000ac\u000dd")",
                   "a\tb\nc\rd"},
        EscapeCase{"controls XML cannot carry, and NUL", std::string("a\x01\x1b\0z", 5),
                   R"(a\x01\x1B\x00z)", R"(a\x01\x1B\x00z)", R"("a\\x01\\x1B\\x00z")",
                   R"(a\x01\x1B\x00z)"},
        EscapeCase{"UTF-8 kept, backslash kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\",
                   "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\",
                   "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\",
                   "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\\\\"",
                   "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\"},
        EscapeCase{"ill-formed UTF-8: a stray byte, a cut sequence, a surrogate, an overlong",
                   "\xff\xc3 \xed\xa0\x80 \xc0\xaf", R"(\xFF\xC3 \xED\xA0\x80 \xC0\xAF)",
                   R"(\xFF\xC3 \xED\xA0\x80 \xC0\xAF)",
                   R"("\\xFF\\xC3 \\xED\\xA0\\x80 \\xC0\\xAF")",
                   R"(\xFF\xC3 \xED\xA0\x80 \xC0\xAF)"},
        EscapeCase{"the two non-characters XML excludes", "\xef\xbf\xbe\xef\xbf\xbf",
                   R"(\xEF\xBF\xBE\xEF\xBF\xBF)", R"(\xEF\xBF\xBE\xEF\xBF\xBF)",
                   R"("\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF")", R"(\xEF\xBF\xBE\xEF\xBF\xBF)"}),
    [](const testing::TestParamInfo<EscapeCase>& info) {
      // Labels become test names, where gtest takes only letters, digits and underscores.
      std::string name;
      for (const char* c = info.param.label; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace report_export
