/*
 * Looks names up in the generated enum's descriptor, so they follow the schema without a table
 * here.
 */
#include "monitor_protocol/error_names.h"

#include "enums/errors.pb.h"

namespace monitor_protocol {

std::string ErrorCodeName(int32_t code) {
  const auto* value = enums::errors::Errors_descriptor()->FindValueByNumber(code);
  return value != nullptr ? value->name() : std::to_string(code);
}

}  // namespace monitor_protocol
