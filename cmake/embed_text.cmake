# Run by ovra_embed_text (OvraEmbedText.cmake): writes OUTPUT, a C++ file
# defining ovra::embedded::VARIABLE as the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
# Lines of 16 bytes.
string(LENGTH "${hex}" length)
set(bytes "")
foreach(start RANGE 0 ${length} 32)
  string(SUBSTRING "${hex}" ${start} 32 line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," line "${line}")
  if(line)
    string(APPEND bytes "    ${line}\n")
  endif()
endforeach()
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new" "// Made from ${name} at build time; edit that file instead.
#include <string_view>

namespace ovra::embedded {
namespace {
constexpr char kBytes[] = {
${bytes}};
}  // namespace

extern const std::string_view ${VARIABLE};
const std::string_view ${VARIABLE}(kBytes, sizeof(kBytes));

}  // namespace ovra::embedded
")
# Rewritten only when it changed, so that a touched file rebuilds nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
