# Where each kind of installed file goes: one policy, decided when
# `cmake --install` runs, never when the build is configured.
#
# Under the prefix (`--prefix`, /usr/local by default; /usr for the Debian
# package) every kind has its standard folder: lib/lv2, lib/vst3, lib/clap,
# bin, share/man/man1, share/bash-completion/completions. When the prefix is
# the home folder of the user who installs (`--prefix ~`), they go into that
# user's own folders, which hosts and the shell search: ~/.lv2, ~/.vst3,
# ~/.clap, ~/.local/bin, ~/.local/share/man/man1,
# ~/.local/share/bash-completion/completions. DESTDIR goes before either. The
# Windows host library goes into the prefix itself, which is the host's
# effects folder.
#
#   morvane_install_dir(<kind> <out-var>)
#
# kind: lv2, vst3, clap, bin, man1, bash-completion or library. <out-var>
# receives a destination for install(... DESTINATION), relative to the
# prefix and resolved at install time, for any of MORVANE_INSTALL_COMPONENTS.

set(MORVANE_INSTALL_COMPONENTS render lv2 vst3 clap jack library)

set(morvane_install_kinds lv2 vst3 clap bin man1 bash-completion library)
set(morvane_system_dirs lib/lv2 lib/vst3 lib/clap bin share/man/man1 share/bash-completion/completions .)
set(morvane_user_dirs .lv2 .vst3 .clap .local/bin .local/share/man/man1 .local/share/bash-completion/completions .)

function(morvane_install_dir kind out_var)
  if(NOT kind IN_LIST morvane_install_kinds)
    message(FATAL_ERROR "morvane_install_dir: unknown kind ${kind} (one of ${morvane_install_kinds})")
  endif()
  string(MAKE_C_IDENTIFIER "${kind}" id)
  set(${out_var} "\${MORVANE_INSTALL_DIR_${id}}" PARENT_SCOPE)
endfunction()

# The code every component's installation runs first: the user's layout when
# the prefix is $HOME as the installing user has it, else the prefix's.
function(morvane_write_install_policy)
  set(code "get_filename_component(morvane_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)\n")
  string(APPEND code "set(morvane_layout system)\n")
  string(APPEND code "if(NOT \"\$ENV{HOME}\" STREQUAL \"\")\n")
  string(APPEND code "  get_filename_component(morvane_home \"\$ENV{HOME}\" ABSOLUTE)\n")
  string(APPEND code "  if(morvane_prefix STREQUAL morvane_home)\n    set(morvane_layout user)\n  endif()\nendif()\n")
  foreach(kind system_dir user_dir IN ZIP_LISTS morvane_install_kinds morvane_system_dirs morvane_user_dirs)
    string(MAKE_C_IDENTIFIER "${kind}" id)
    string(APPEND code "if(morvane_layout STREQUAL user)\n  set(MORVANE_INSTALL_DIR_${id} \"${user_dir}\")\n")
    string(APPEND code "else()\n  set(MORVANE_INSTALL_DIR_${id} \"${system_dir}\")\nendif()\n")
  endforeach()
  foreach(component IN LISTS MORVANE_INSTALL_COMPONENTS)
    install(CODE "${code}" COMPONENT ${component})
  endforeach()
endfunction()
morvane_write_install_policy()

# Stops the installation of <component>, before it copies anything, when one
# of the targets after it has not been built, and says which build it needs.
# The target morvane-installed builds them all (scripts/demo, scripts/package).
#   morvane_install_requires(<component> <target>...)
add_custom_target(morvane-installed)
function(morvane_install_requires component)
  add_dependencies(morvane-installed ${ARGN})
  foreach(target IN LISTS ARGN)
    install(CODE "if(NOT EXISTS \"$<TARGET_FILE:${target}>\")
  message(FATAL_ERROR \"$<TARGET_FILE_NAME:${target}> is not built: run `cmake --build ${PROJECT_BINARY_DIR}` first (scripts/demo and scripts/test build it too)\")
endif()" COMPONENT ${component})
  endforeach()
endfunction()
