# Build-time programs (tools/embed_content) run on the build machine. In a
# cross build they come from a host build's tools folder
# (TAVORA_HOST_TOOLS_DIR, e.g. build/default/tools) or, when that is not
# given, from a nested build of tools/embed_content for the host.
#
#   tavora_host_tool(<program> <path variable> <dependency variable>)
if(CMAKE_CROSSCOMPILING)
  set(TAVORA_HOST_TOOLS_DIR "" CACHE PATH "tools folder of a host build (holding embed_content/)")
endif()

function(tavora_host_tool program path_var dependency_var)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${path_var} "$<TARGET_FILE:${program}>" PARENT_SCOPE)
    set(${dependency_var} ${program} PARENT_SCOPE)
  elseif(TAVORA_HOST_TOOLS_DIR)
    set(${path_var} "${TAVORA_HOST_TOOLS_DIR}/embed_content/${program}" PARENT_SCOPE)
    set(${dependency_var} "${TAVORA_HOST_TOOLS_DIR}/embed_content/${program}" PARENT_SCOPE)
  else()
    set(host_dir "${CMAKE_BINARY_DIR}/host-tools/embed_content")
    if(NOT TARGET tavora_host_tools)
      include(ExternalProject)
      ExternalProject_Add(tavora_host_tools
        SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/embed_content"
        BINARY_DIR "${host_dir}"
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS "${host_dir}/embed_content" "${host_dir}/brotli_dictionary")
    endif()
    set(${path_var} "${host_dir}/${program}" PARENT_SCOPE)
    set(${dependency_var} tavora_host_tools PARENT_SCOPE)
  endif()
endfunction()
