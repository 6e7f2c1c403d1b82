# tavora_embed(OUTPUT <output.cpp> FUNCTION <namespace::function>
#              FOLDER <folder> | FILE <file>)
#
# Adds the rule that writes <output.cpp> with the build-time embedder
# (tools/embed_content):
#   FOLDER  every file under <folder>, Brotli-compressed; the source defines
#           `platform::EmbeddedContent <namespace::function>()`.
#   FILE    the bytes of <file> as they are; the source defines
#           `std::span<const std::uint8_t> <namespace::function>()`.
include(TavoraHostTool)

function(tavora_embed)
  cmake_parse_arguments(ARG "" "OUTPUT;FUNCTION;FOLDER;FILE" "" ${ARGN})
  if(NOT ARG_OUTPUT OR NOT ARG_FUNCTION OR (ARG_FOLDER AND ARG_FILE) OR (NOT ARG_FOLDER AND NOT ARG_FILE))
    message(FATAL_ERROR "tavora_embed: needs OUTPUT, FUNCTION and one of FOLDER or FILE")
  endif()
  tavora_host_tool(embed_content tool tool_dependency)
  if(ARG_FOLDER)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_FOLDER}/*")
    set(arguments "${ARG_FOLDER}")
    set(input "${ARG_FOLDER}")
  else()
    set(inputs "${ARG_FILE}")
    set(arguments --bytes "${ARG_FILE}")
    set(input "${ARG_FILE}")
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${tool}" ${arguments} "${ARG_OUTPUT}" "${ARG_FUNCTION}"
    DEPENDS ${tool_dependency} ${inputs}
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
