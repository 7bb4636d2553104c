# The monitoring service's messages, generated at build time with protoc.
#
# The schema files import each other by their path from the project's root,
# which is also the name their descriptors register under ("enums/action.proto",
# "virt_vm/monitor_virt.proto"). protobuf_generate hands protoc the calling
# folder as its import path, so this file is included from the project's root
# rather than added as a subdirectory: from here, the descriptors would lose
# their folder.
find_package(Protobuf REQUIRED)

set(_monitor_virt_generated "${PROJECT_BINARY_DIR}/virt_vm/generated")
# protoc makes the folders below its output folder, not that folder itself
# (Ninja happens to make it, Makefiles do not).
file(MAKE_DIRECTORY "${_monitor_virt_generated}")

add_library(monitor_virt_proto STATIC)
add_library(monitor_virt::proto ALIAS monitor_virt_proto)
protobuf_generate(
  TARGET monitor_virt_proto
  LANGUAGE cpp
  PROTOC_OUT_DIR "${_monitor_virt_generated}"
  PROTOS enums/action.proto enums/errors.proto virt_vm/monitor_virt.proto)
# Generated code is protoc's, not ours: its headers are included as system
# headers so that the project's warnings stay strict.
target_include_directories(monitor_virt_proto SYSTEM PUBLIC
  "$<BUILD_INTERFACE:${_monitor_virt_generated}>")
target_link_libraries(monitor_virt_proto PUBLIC protobuf::libprotobuf)

if(OVRA_BUILD_TESTS)
  add_subdirectory(virt_vm/tests)
endif()
