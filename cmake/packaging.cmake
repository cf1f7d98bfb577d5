# The Debian package, kv-morvane2_VERSION_amd64.deb, made by CPack from the
# install components (scripts/package runs it): the render tool, its manual
# page and completion, and every plugin format this build installs, under
# /usr; its documentation (the licence as copyright, both changelogs, the
# README) in /usr/share/doc/kv-morvane2. Included last, when every install
# rule is known.

# The components the package holds, those of them this build defines, each
# with the line its description gives it.
set(morvane_package_components render lv2 vst3 clap jack)
set(morvane_package_forms
    "morvane-render, which shapes audio files offline (gnuplot draws its plots)"
    "the plug-in as LV2 (stereo and mono)" "the plug-in as VST3" "the plug-in as CLAP"
    "the plug-in as a JACK program, kv-morvane2-jack")
get_cmake_property(defined_components COMPONENTS)
set(CPACK_COMPONENTS_ALL doc)
set(forms "")
foreach(component form IN ZIP_LISTS morvane_package_components morvane_package_forms)
  if(component IN_LIST defined_components)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
    string(APPEND forms "\n - ${form}")
  endif()
endforeach()

set(MORVANE_MAINTAINER "kv <kv@morvane2.invalid>")
execute_process(COMMAND date -u -R -d "${MORVANE_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE MORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(doc_dir ${PROJECT_BINARY_DIR}/package-doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${doc_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${doc_dir}/changelog.gz
  COMMAND gzip -9nc ${doc_dir}/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${doc_dir}/changelog)
add_custom_target(morvane-package-doc ALL DEPENDS ${doc_dir}/changelog.gz)
add_dependencies(morvane-installed morvane-package-doc)
install(FILES ${doc_dir}/changelog.gz DESTINATION share/doc/kv-morvane2 COMPONENT doc EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/kv-morvane2 RENAME copyright COMPONENT doc EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION share/doc/kv-morvane2 COMPONENT doc EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv-morvane2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR kv)
set(CPACK_PACKAGE_CONTACT "${MORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of the listed components (the documentation is installed by
# the package only).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-depends.cmake)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lv2-host")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "transient shaper for drums and percussion")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kv morvane2 follows a sound's envelope and lifts or tames its attacks and,
separately, its tails: punchier or softer hits, longer or tighter rings.

This package holds:${forms}

The plug-in reports its latency and meters its lift and cut.

Licence: ${MORVANE_LICENSE}.")
include(CPack)
