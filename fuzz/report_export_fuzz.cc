// The report reader and report_export's writers over arbitrary bytes. Whatever
// the input, the JUnit XML must be well-formed and the JSON valid, and each name
// and message must read back, through a real parser, as the text that stands
// for its bytes. The escaping alone is held to the same over the raw input, in
// an attribute, in character data and in a JSON string.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/property.h"
#include "tests/support/xml_nodes.h"
#include "tools/report_export/escape.h"
#include "tools/report_export/formats.h"
#include "tools/report_reader/report_reader.h"

namespace {

using fuzz::Require;

// Owns the parsed tree, so it is freed on each path out of a check. doc is null when the parser
// rejects the text, and the checks test that before asking for the root. Copying is deleted
// because two owners would free one tree twice. The options keep the parser off the network and
// quiet about bad input.
struct XmlDoc {
  explicit XmlDoc(const std::string& xml)
      : doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "fuzz.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  ~XmlDoc() { xmlFreeDoc(doc); }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  xmlDoc* doc;
};

using xml_nodes::Content;
using xml_nodes::Is;

// A missing attribute fails the check here instead of passing as an empty string, and the
// dereference relies on that test coming first.
std::string Prop(xmlNode* node, const char* name) {
  std::optional<std::string> value = xml_nodes::Attribute(node, name);
  Require(value.has_value(), "an attribute the writer always writes");
  return *value;
}

// Puts the same bytes through three escapers and expects one carried text back from all of them.
void RequireEscapesReadBack(std::string_view bytes) {
  const std::string carried = report_export::CarriedText(bytes);
  std::string xml = "<a b=\"";
  // The last argument is true inside the attribute's quotes and false between the tags.
  report_export::AppendXml(xml, bytes, true);
  xml += "\">";
  report_export::AppendXml(xml, bytes, false);
  xml += "</a>";
  XmlDoc parsed(xml);
  Require(parsed.doc != nullptr, "escaped bytes make well-formed XML");
  xmlNode* root = xmlDocGetRootElement(parsed.doc);
  // An XML parser turns a raw tab or newline in an attribute into a space, so this fails if one is
  // carried without being written as a character reference.
  Require(Prop(root, "b") == carried, "an attribute reads back as the carried text");
  Require(Content(root) == carried, "character data reads back as the carried text");

  std::string json;
  report_export::AppendJsonString(json, bytes);
  // With false as the last argument a parse error gives a discarded value instead of an exception.
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  Require(!value.is_discarded() && value.is_string(), "an escaped string is valid JSON");
  Require(value.get<std::string>() == carried, "a JSON string reads back as the carried text");
}

// Pairs suites with packages, and cases with results, purely by position.
void RequireJunitReadsBack(const report_reader::Report& report, const std::string& xml) {
  XmlDoc parsed(xml);
  Require(parsed.doc != nullptr, "the JUnit XML is well-formed");
  xmlNode* root = xmlDocGetRootElement(parsed.doc);
  Require(Is(root, "testsuites"), "the root is testsuites");
  std::size_t package = 0;
  for (xmlNode* s = root->children; s != nullptr; s = s->next) {
    if (!Is(s, "testsuite")) continue;
    Require(package < report.packages.size(), "one suite per package");
    const report_reader::Package& p = report.packages[package++];
    // Tests come first, then measurements. With two tests and one measurement, cases 0 and 1 are
    // tests, case 2 is the measurement, and a case 3 needs an aborted package.
    std::vector<std::string> names;
    for (const report_reader::TestResult& t : p.tests) names.push_back(t.name);
    for (const report_reader::Measurement& m : p.measurements) names.push_back(m.name);
    std::size_t i = 0;
    for (xmlNode* c = s->children; c != nullptr; c = c->next) {
      if (!Is(c, "testcase")) continue;
      if (i < names.size()) {
        Require(Prop(c, "name") == report_export::CarriedText(names[i]),
                "a test case's name reads back as its carried text");
      } else {
        Require(p.ending == report_reader::Ending::kAborted, "only an aborted run adds a case");
      }
      // The bound keeps measurement cases and an aborted run's added case from indexing past the
      // tests.
      if (i < p.tests.size() && !p.tests[i].messages.empty()) {
        for (xmlNode* k = c->children; k != nullptr; k = k->next) {
          if (Is(k, "failure")) {
            Require(Prop(k, "message") == report_export::CarriedText(p.tests[i].messages.front()),
                    "a failure's message reads back");
          }
        }
      }
      ++i;
    }
    // Not an equality, since an aborted run may have gone past the names.
    Require(i >= names.size(), "a case for every result");
  }
  // The test inside the loop catches a suite too many; this one catches a suite too few.
  Require(package == report.packages.size(), "a suite for every package");
}

// i is the index of a measurement's first entry, the one holding its time.
void RequireJsonReadsBack(const report_reader::Report& report, const std::string& text) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  Require(!json.is_discarded() && json.is_array(), "the benchmark JSON is an array");
  std::size_t i = 0;
  for (const report_reader::Package& p : report.packages) {
    for (const report_reader::Measurement& m : p.measurements) {
      Require(i < json.size(), "an entry for every measurement");
      const nlohmann::json& e = json[i];
      Require(e["name"].get<std::string>() == report_export::CarriedText(m.name),
              "a benchmark's name reads back");
      // Exact equality means the writer must print enough digits to restore the same double.
      Require(e["value"].is_number() && e["value"].get<double>() == m.ns_per_op,
              "the time per iteration reads back exactly");
      // Steps over the measurement's whole group. With bytes, allocations and two other figures,
      // one of them bigger-is-better, the step is 1 + 1 + 1 + 1 = 4.
      i += 1 + (m.bytes_per_op ? 1 : 0) + (m.allocs_per_op ? 1 : 0);
      for (const auto& figure : m.other_figures)
        i += report_export::BiggerIsBetter(figure.first) ? 0 : 1;
    }
  }
  Require(i == json.size(), "no entry without a measurement");
}

}  // namespace

// The escaping check runs before the reader, so input that the reader rejects still exercises it.
// Only a report read without error goes on to the two writers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  RequireEscapesReadBack(text);
  const report_reader::ParsedReport parsed = report_reader::ReadReport(text);
  if (parsed.error) return 0;
  const report_export::Naming naming;
  RequireJunitReadsBack(parsed.report, report_export::FormatJunit(parsed.report, naming));
  RequireJsonReadsBack(parsed.report, report_export::FormatBenchmarkJson(parsed.report, naming));
  return 0;
}
