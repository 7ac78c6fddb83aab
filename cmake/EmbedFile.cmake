# Script mode: turns the files in FILES (a ;-list) into C++ byte arrays in
# OUTPUT, each registered under its base name by RegisterPackageResources.
set(body "")
set(registrations "")
set(index 0)
foreach(path ${FILES})
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char kData${index}[${size}] = {\n    ${bytes}\n};\n\n")
  string(APPEND registrations "        Platform::RegisterResource(\"${name}\", std::string_view(reinterpret_cast<const char*>(kData${index}), sizeof kData${index}));\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from package/res by cmake/EmbedFile.cmake; do not edit.
#include <package/res/Resources.h>

#include <mutex>
#include <string_view>

#include <platform/graphics/Resources.h>

namespace {

${body}}  // namespace

namespace Velkora {

void RegisterPackageResources() {
    static std::once_flag once;
    std::call_once(once, [] {
${registrations}    });
}

}  // namespace Velkora

namespace {

// In the table before main: the map control finds its images by name and
// never needs to know which library holds them.
[[maybe_unused]] const bool kRegistered = (Velkora::RegisterPackageResources(), true);

}  // namespace
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
