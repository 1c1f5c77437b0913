#include "vistrel/agent/tool_schema.h"

#include <gtest/gtest.h>

namespace vistrel {

using json = nlohmann::ordered_json;

TEST(ToolSchema, NamesTheFirstArgumentThatDoesNotFit) {
  const json schema = json::parse(R"({
    "type": "object",
    "properties": {
      "x": {"type": "number", "minimum": 0, "maximum": 10},
      "n": {"type": "integer"},
      "mode": {"type": "string", "enum": ["light", "dark"]},
      "text": {"type": "string", "minLength": 1, "maxLength": 4},
      "flag": {"type": "boolean"}
    },
    "required": ["x"],
    "additionalProperties": false
  })");
  struct Case {
    const char* args;
    const char* problem;  // null: fits
  } cases[] = {
      {R"({"x": 0})", nullptr},
      {R"({"x": 10, "n": 3.0, "mode": "dark", "text": "abcd", "flag": true})", nullptr},
      {R"([])", "the arguments must be an object"},
      {R"({})", "\"x\" is missing"},
      {R"({"x": "5"})", "\"x\" must be a number"},
      {R"({"x": -1})", "\"x\" must be at least 0"},
      {R"({"x": 10.5})", "\"x\" must be at most 10"},
      {R"({"x": 1, "n": 1.5})", "\"n\" must be an integer"},
      {R"({"x": 1, "mode": "auto"})", "\"mode\" must be one of \"light\", \"dark\""},
      {R"({"x": 1, "text": ""})", "\"text\" must not be empty"},
      {R"({"x": 1, "text": "abcde"})", "\"text\" is too long: 5 bytes, at most 4"},
      {R"({"x": 1, "flag": 1})", "\"flag\" must be a boolean"},
      {R"({"x": 1, "y": 2})",
       "\"y\" is not an argument of this tool (it takes \"x\", \"n\", \"mode\", \"text\", "
       "\"flag\")"},
  };
  for (const auto& c : cases) {
    auto problem = schemaProblem(schema, json::parse(c.args));
    if (c.problem) {
      EXPECT_EQ(problem.value_or("(fits)"), c.problem) << c.args;
    } else {
      EXPECT_FALSE(problem) << c.args << ": " << *problem;
    }
  }
  const json none = {
      {"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}};
  EXPECT_EQ(schemaProblem(none, {{"a", 1}}).value_or(""),
            "\"a\" is not an argument of this tool (it takes none)");
}

}  // namespace vistrel
