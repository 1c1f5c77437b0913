#include "vistrel/agent/tool_schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vistrel {

using json = nlohmann::ordered_json;

namespace {

bool hasType(const json& v, const std::string& type) {
  if (type == "object") return v.is_object();
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  // 3.0 is an integer too: JSON has one kind of number.
  if (type == "integer")
    return v.is_number_integer() || (v.is_number_float() && std::isfinite(v.get<double>()) &&
                                     std::trunc(v.get<double>()) == v.get<double>());
  if (type == "boolean") return v.is_boolean();
  return true;
}

std::string article(const std::string& type) {
  return (type == "object" || type == "integer" ? "an " : "a ") + type;
}

std::string listed(const json& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ", ") + v.dump();
  return out;
}

json names(const json& props) {
  json out = json::array();
  for (const auto& [key, _] : props.items()) out.push_back(key);
  return out;
}

// A member's problem, named after the member ("\"x\" ...", or "the arguments ..." at the top).
std::optional<std::string> problem(const json& schema, const json& v, const std::string& name) {
  if (auto t = schema.find("type"); t != schema.end() && !hasType(v, t->get<std::string>()))
    return fmt::format("{} must be {}", name, article(t->get<std::string>()));
  if (auto e = schema.find("enum");
      e != schema.end() && std::find(e->begin(), e->end(), v) == e->end())
    return fmt::format("{} must be one of {}", name, listed(*e));
  if (v.is_number()) {
    const double d = v.get<double>();
    if (auto lo = schema.find("minimum"); lo != schema.end() && d < lo->get<double>())
      return fmt::format("{} must be at least {}", name, lo->dump());
    if (auto hi = schema.find("maximum"); hi != schema.end() && d > hi->get<double>())
      return fmt::format("{} must be at most {}", name, hi->dump());
  }
  if (v.is_string()) {
    const auto n = v.get_ref<const std::string&>().size();
    if (auto lo = schema.find("minLength"); lo != schema.end() && n < lo->get<std::size_t>())
      return fmt::format("{} must not be empty", name);
    if (auto hi = schema.find("maxLength"); hi != schema.end() && n > hi->get<std::size_t>())
      return fmt::format("{} is too long: {} bytes, at most {}", name, n, hi->dump());
  }
  if (!v.is_object()) return std::nullopt;
  const json none = json::object();
  const json& props = schema.contains("properties") ? schema["properties"] : none;
  for (const auto& r : schema.value("required", json::array()))
    if (!v.contains(r.get<std::string>())) return fmt::format("{} is missing", r.dump());
  for (const auto& [key, member] : v.items()) {
    auto p = props.find(key);
    if (p == props.end()) {
      if (schema.value("additionalProperties", true) == false)
        return fmt::format("\"{}\" is not an argument of this tool (it takes {})", key,
                           props.empty() ? "none" : listed(names(props)));
      continue;
    }
    if (auto bad = problem(*p, member, "\"" + key + "\"")) return bad;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> schemaProblem(const json& schema, const json& value) {
  return problem(schema, value, "the arguments");
}

}  // namespace vistrel
