# Compiler settings shared by every target of the tree.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# a * b + c stays two roundings everywhere: the kernels compiled for FMA processors give the plain
# kernels' results unless they ask for a fused operation by name.
add_compile_options(-ffp-contract=off)

if(WIN32)
  # One self-contained DLL/EXE: no libstdc++, libgcc or winpthread DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # GCC cannot align a Windows x64 stack frame to 32 bytes, yet moves AVX values to and from it
  # with aligned instructions; the assembler makes every such move the unaligned form, which is
  # as fast on aligned data. Only the wide kernels (chosen at run time) use AVX.
  add_compile_options(-Wa,-muse-unaligned-vector-move)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # SSE float math on 32-bit so results match the 64-bit builds (no x87 excess precision).
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()

if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # No "GNU unique" symbols (static locals of inline templates): a library holding one is never
  # unmapped by dlclose, so a host that reloads it would keep running the old code.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=${QX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QX_SANITIZE})
endif()

# Helper: compile a target's sources eight to a unit, so the headers they share are parsed once per
# unit rather than once per file. Names local to a file must then be unique within the target; the
# files listed after APART (names brought in with `using enum`, instruction-set pragmas) are
# compiled on their own.
function(qx_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 opt "" "" "APART")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(opt_APART)
    list(TRANSFORM opt_APART PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_source_files_properties(${opt_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Helper: a plug-in library exporting `main` the way VST 2.4 hosts look for it.
function(qx_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/vst/plugin_exports.def)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/vst/entry_main.cpp)
    target_link_options(${name} PRIVATE -Wl,--no-undefined
                        -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/vst/plugin_exports.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/vst/plugin_exports.map)
  endif()
  target_link_libraries(${name} PRIVATE qx_vst)
endfunction()
