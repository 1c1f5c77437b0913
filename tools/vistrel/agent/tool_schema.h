// The check of a tool's arguments against its input schema, for the part of JSON Schema the
// tools' schemas use: "type" (object, string, number, integer, boolean), "properties",
// "required", "additionalProperties": false, "enum", "minimum", "maximum", "minLength" and
// "maxLength" (in bytes). Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vistrel {

// The first way `value` breaks `schema`, as a sentence a caller can act on ("\"x\" must be a
// number"), or none when it fits.
std::optional<std::string> schemaProblem(const nlohmann::ordered_json& schema,
                                         const nlohmann::ordered_json& value);

}  // namespace vistrel
