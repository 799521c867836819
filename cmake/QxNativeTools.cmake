# Build-time tools (the glyph atlas and skin generators) must run on the build machine. A native
# build makes them itself; a cross build runs them from QX_NATIVE_TOOLS_DIR (the bin folder of a
# native build of this tree) or, when that is not given, builds them natively in
# <build>/native-tools first. Sets QX_NATIVE_TOOLS_DEPENDS (the targets or tool files to wait for) and
# qx_native_tool(<var> <name>) for a tool's path.
set(QX_NATIVE_TOOLS_DIR "" CACHE PATH "bin folder of a native build providing the GUI build-time tools")
set(QX_NATIVE_TOOLS_DEPENDS "")
set(QX_NATIVE_TOOL_NAMES qx_glyph_atlas_gen qx_skin_gen)
if(CMAKE_CROSSCOMPILING)
  if(QX_NATIVE_TOOLS_DIR)
    set(qx_native_bin ${QX_NATIVE_TOOLS_DIR})
    # The tools' files: what they draw is made again when the native build remakes them.
    foreach(tool ${QX_NATIVE_TOOL_NAMES})
      list(APPEND QX_NATIVE_TOOLS_DEPENDS ${qx_native_bin}/${tool})
    endforeach()
  else()
    include(ExternalProject)
    set(qx_native_bin ${CMAKE_BINARY_DIR}/native-tools/bin)
    set(qx_native_byproducts "")
    foreach(tool ${QX_NATIVE_TOOL_NAMES})
      list(APPEND qx_native_byproducts ${qx_native_bin}/${tool})
    endforeach()
    # No toolchain file is passed on: the nested build uses the host compiler.
    ExternalProject_Add(qx_native_tools
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/native-tools
      CMAKE_ARGS -DQX_GUI_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${qx_native_byproducts})
    set(QX_NATIVE_TOOLS_DEPENDS qx_native_tools)
  endif()
endif()

function(qx_native_tool var name)
  if(CMAKE_CROSSCOMPILING)
    set(${var} ${qx_native_bin}/${name} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${name}> PARENT_SCOPE)
  endif()
endfunction()
