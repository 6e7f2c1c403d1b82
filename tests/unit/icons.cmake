# The icon drawer and the icon files committed in icons/.
if(TARGET icon_art)
  find_package(PNG REQUIRED)
  tavora_unit_test(icons_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/icons/icons_test.cpp"
                   LIBS icon_art PNG::PNG)
  target_compile_definitions(icons_test PRIVATE ICONS_DIR="${PROJECT_SOURCE_DIR}/icons")
endif()
