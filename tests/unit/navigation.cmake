# The navigation allow-list: one case table, through allow_navigation and
# through the navcheck binary. data/navigation_cases.py fills in the table's
# placeholders for both.
find_package(nlohmann_json REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(navigation_cases_py "${CMAKE_CURRENT_SOURCE_DIR}/data/navigation_cases.py")
set(navigation_cases "${CMAKE_CURRENT_BINARY_DIR}/navigation_cases.json")
add_custom_command(
  OUTPUT "${navigation_cases}"
  COMMAND Python3::Interpreter "${navigation_cases_py}" "${TAVORA_HOME_DOMAIN}"
          "${TAVORA_MEDIA_HOST}" "${navigation_cases}"
  DEPENDS "${navigation_cases_py}" "${CMAKE_CURRENT_SOURCE_DIR}/data/navigation_cases.json"
  COMMENT "Filling in the navigation case table"
  VERBATIM)
add_custom_target(navigation_cases DEPENDS "${navigation_cases}")
tavora_unit_test(navigation_test SOURCES navigation_test.cpp
                 LIBS tavora_navigation nlohmann_json::nlohmann_json)
add_dependencies(navigation_test navigation_cases)
target_compile_definitions(navigation_test PRIVATE NAVIGATION_CASES="${navigation_cases}")

if(TARGET navcheck)
  add_test(NAME navcheck_cases
           COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/navcheck_test.py"
                   --navcheck $<TARGET_FILE:navcheck>
                   --home "${TAVORA_HOME_DOMAIN}" --media "${TAVORA_MEDIA_HOST}")
  set_tests_properties(navcheck_cases PROPERTIES LABELS e2e)
endif()
