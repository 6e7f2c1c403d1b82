# tavora_embed_content(<output.cpp> <folder> <namespace::function>)
#
# Adds the rule that compresses every file under <folder> into <output.cpp>,
# which defines `platform::EmbeddedContent <namespace::function>()`. The
# embedder (tools/embed_content) runs on the build machine: a cross build takes
# it from a host build's tools folder (TAVORA_HOST_TOOLS_DIR, e.g.
# build/default/tools) or, when that is not given, builds it for the host.
if(CMAKE_CROSSCOMPILING)
  set(TAVORA_HOST_TOOLS_DIR "" CACHE PATH "tools folder of a host build (holding embed_content/)")
endif()

function(tavora_embed_content output folder function)
  if(NOT CMAKE_CROSSCOMPILING)
    set(tool "$<TARGET_FILE:embed_content>")
    set(tool_dependency embed_content)
  elseif(TAVORA_HOST_TOOLS_DIR)
    set(tool "${TAVORA_HOST_TOOLS_DIR}/embed_content/embed_content")
    set(tool_dependency "${tool}")
  else()
    set(host_dir "${CMAKE_BINARY_DIR}/host-tools/embed_content")
    set(tool "${host_dir}/embed_content")
    set(tool_dependency host_embed_content)
    if(NOT TARGET host_embed_content)
      include(ExternalProject)
      ExternalProject_Add(host_embed_content
        SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/embed_content"
        BINARY_DIR "${host_dir}"
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS "${tool}")
    endif()
  endif()

  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${tool}" "${folder}" "${output}" "${function}"
    DEPENDS ${tool_dependency} ${files}
    COMMENT "Embedding ${folder}"
    VERBATIM)
endfunction()
