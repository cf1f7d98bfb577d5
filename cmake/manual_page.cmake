# A program's manual page, from its .1.in beside the program's source:
# configured with the release's facts (cmake/version.cmake), compressed as
# man and Debian keep them, built with the program and installed in its
# component.
#
#   morvane_manual_page(<program target> <page.1.in> <component>)
function(morvane_manual_page program page_in component)
  get_filename_component(page_name "${page_in}" NAME_WLE)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${page_name})
  configure_file(${page_in} ${page} @ONLY)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND gzip -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${page_name}")
  add_custom_target(${program}-manual ALL DEPENDS ${page}.gz)
  add_dependencies(${program} ${program}-manual)
  morvane_install_dir(man1 man_dir)
  install(FILES ${page}.gz DESTINATION ${man_dir} COMPONENT ${component})
endfunction()
