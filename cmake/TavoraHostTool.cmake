# tavora_host_tool(<name> <tool-var> <dependency-var>)
#
# Sets <tool-var> to the path of the build-time program tools/<name> built for
# the build machine, and <dependency-var> to what a custom command running it
# depends on. A native build uses its own target. A cross build takes the tool
# from a host build's tools folder (TAVORA_HOST_TOOLS_DIR, e.g.
# build/default/tools) or, when that is not given, builds it for the host.
if(CMAKE_CROSSCOMPILING)
  set(TAVORA_HOST_TOOLS_DIR "" CACHE PATH "tools folder of a host build (holding <tool>/<tool>)")
endif()

function(tavora_host_tool name tool_var dependency_var)
  if(NOT CMAKE_CROSSCOMPILING)
    set(tool "$<TARGET_FILE:${name}>")
    set(dependency ${name})
  elseif(TAVORA_HOST_TOOLS_DIR)
    set(tool "${TAVORA_HOST_TOOLS_DIR}/${name}/${name}")
    set(dependency "${tool}")
  else()
    set(host_dir "${CMAKE_BINARY_DIR}/host-tools/${name}")
    set(tool "${host_dir}/${name}")
    set(dependency host_${name})
    if(NOT TARGET host_${name})
      include(ExternalProject)
      ExternalProject_Add(host_${name}
        SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/${name}"
        BINARY_DIR "${host_dir}"
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS "${tool}")
    endif()
  endif()
  set(${tool_var} "${tool}" PARENT_SCOPE)
  set(${dependency_var} "${dependency}" PARENT_SCOPE)
endfunction()
