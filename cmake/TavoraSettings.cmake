# Build-time settings of the shell. The program reads no configuration at run
# time: changing one of these means building a new executable.
set(TAVORA_HOME_DOMAIN "tavora.ai" CACHE STRING "The service's home domain (host of the cloud URL)")
set(TAVORA_MEDIA_HOST "tavora-media.s3.amazonaws.com" CACHE STRING "Host of the service's media bucket")
set(TAVORA_GATE_TOKEN "7c1e9a4f03d2b85e6a9f1c0d4b7e2a53" CACHE STRING
    "Gate token agreed with the service, sent at the end of the user agent")
set(TAVORA_COMPANY_NAME "Tavora" CACHE STRING "CompanyName of the version block")

function(tavora_require_host var)
  set(value "${${var}}")
  if(NOT value MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "${var} must be a lower-case ASCII host name without port or trailing dot, got '${value}'")
  endif()
  # A numeric last label would make the URL parser read the host as an IPv4 address.
  if(value MATCHES "(^|\\.)(0x[0-9a-f]*|[0-9]+)$")
    message(FATAL_ERROR "${var} must be a host name, not an IP address, got '${value}'")
  endif()
endfunction()
tavora_require_host(TAVORA_HOME_DOMAIN)
tavora_require_host(TAVORA_MEDIA_HOST)

if(NOT TAVORA_GATE_TOKEN MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "TAVORA_GATE_TOKEN must be exactly 32 lowercase hexadecimal digits")
endif()
string(LENGTH "${TAVORA_GATE_TOKEN}" _tavora_token_length)
if(NOT _tavora_token_length EQUAL 32)
  message(FATAL_ERROR "TAVORA_GATE_TOKEN must be exactly 32 lowercase hexadecimal digits")
endif()
if(TAVORA_COMPANY_NAME STREQUAL "" OR TAVORA_COMPANY_NAME MATCHES "[\"\\\\]")
  message(FATAL_ERROR "TAVORA_COMPANY_NAME must be non-empty and free of quotes and backslashes")
endif()

set(TAVORA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${TAVORA_GENERATED_DIR}/tavora/build_settings.h" @ONLY)
