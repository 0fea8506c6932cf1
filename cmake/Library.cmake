# libnorvex.so / Norvex.dll: the exports of api/ over every layer, and nothing else exported.
#
# api/ExportList.h is the one list of exports. At configure time bindings/exporttable.py, the
# one reader of that list (the bindings' generator and scripts/check-exports.sh use it too),
# checks it (NORVEX_EXPORT_COUNT rows, names unique and in ASCII order) and writes from it the
# Linux version script (exactly those names global, everything else local) and the Windows
# .def file (module Norvex.dll, ordinals 1..N in the list's order). It rewrites a file only
# when its text changes, so an unchanged list does not force a relink.
set(NORVEX_EXPORT_LIST ${CMAKE_SOURCE_DIR}/api/ExportList.h)
set(NORVEX_EXPORT_READER ${CMAKE_SOURCE_DIR}/bindings/exporttable.py)
set(NORVEX_EXPORT_COUNT 242)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NORVEX_EXPORT_LIST} ${NORVEX_EXPORT_READER})
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(NORVEX_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/api/norvex.map)
set(NORVEX_DEF_FILE ${CMAKE_BINARY_DIR}/api/Norvex.def)
# 32-bit stdcall symbols carry @<argument bytes> in the .def.
set(norvex_def_style)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(norvex_def_style --stdcall)
endif()
foreach(output "map;${NORVEX_VERSION_SCRIPT}" "def;${NORVEX_DEF_FILE};${norvex_def_style}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${NORVEX_EXPORT_READER} --list ${NORVEX_EXPORT_LIST}
            --count ${NORVEX_EXPORT_COUNT} ${output}
    RESULT_VARIABLE norvex_status ERROR_VARIABLE norvex_error)
  if(NOT norvex_status EQUAL 0)
    message(FATAL_ERROR "The export list cannot be read: ${norvex_error}")
  endif()
endforeach()

file(GLOB NORVEX_API_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/api/*.cpp)
if(NOT NORVEX_API_SOURCES)
  set(NORVEX_API_SOURCES ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
endif()
add_library(norvex SHARED ${NORVEX_API_SOURCES})
target_link_libraries(norvex PRIVATE norvex_adapter)
if(WIN32)
  # Exported by plain name through the .def file only; nothing is marked dllexport.
  set_target_properties(norvex PROPERTIES OUTPUT_NAME Norvex PREFIX "" SUFFIX ".dll")
  target_sources(norvex PRIVATE ${NORVEX_DEF_FILE})
  target_link_options(norvex PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
  # Version resource from the project version.
  enable_language(RC)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Norvex.rc.in ${CMAKE_BINARY_DIR}/api/Norvex.rc @ONLY)
  target_sources(norvex PRIVATE ${CMAKE_BINARY_DIR}/api/Norvex.rc)
  # Shipped stripped; the debug information goes to Norvex.dll.debug beside it, which a
  # debugger finds through the debug link.
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy for the target is needed to strip Norvex.dll")
  endif()
  add_custom_command(TARGET norvex POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:norvex> $<TARGET_FILE:norvex>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:norvex>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:norvex>.debug $<TARGET_FILE:norvex>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:norvex>
    VERBATIM)
else()
  target_compile_options(norvex PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_options(norvex PRIVATE -Wl,--version-script=${NORVEX_VERSION_SCRIPT})
  set_target_properties(norvex PROPERTIES LINK_DEPENDS ${NORVEX_VERSION_SCRIPT})
  target_link_options(norvex PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs)
endif()
