/*
 * Turns each parse error into a one-line English message by visiting its variant with one lambda
 * per alternative. An alternative the visitor does not handle is a compile error, not a runtime
 * one.
 */
#include "varsmith/error.h"

#include "core/overloaded.h"

namespace varsmith {
namespace {

std::string invalid_line(const InvalidLine& e) {
  return "invalid line format at line " + std::to_string(e.line) + ": " + e.content;
}

}  // namespace

std::string message(const EnvParseError& error) {
  return std::visit(Overloaded{
                        [](const InvalidUtf8&) { return std::string("not valid UTF-8"); },
                        [](const InvalidLine& e) { return invalid_line(e); },
                    },
                    error);
}

std::string message(const SchemaError& error) {
  return std::visit(Overloaded{
                        [](const InvalidUtf8&) { return std::string("schema is not valid UTF-8"); },
                        [](const SchemaParseFailed& e) {
                          // The YAML library's own error text follows the colon unchanged.
                          return "failed to parse schema YAML: " + e.yaml_error.text;
                        },
                        [](const InvalidSchemaType& e) {
                          return "invalid type '" + e.type_name + "' for key '" + e.key +
                                 "' (expected: string, int, bool)";
                        },
                    },
                    error);
}

}  // namespace varsmith
