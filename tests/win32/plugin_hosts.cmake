# The CLAP and VST3 test hosts, built for the plugins' width with GoogleTest
# from Debian's sources and run under Wine against the Windows plugin files.
# Each file must stand alone: it may import only system DLLs (KERNEL32,
# USER32, msvcrt, and GDI32 and OPENGL32 for the editor's window).
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The compilers' win32 thread model has no std::mutex, which GoogleTest's
# headers use: a stand-in of the tests' own is included first.
target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_SOURCE_DIR}/std_mutex_shim.h)
target_compile_options(gtest PRIVATE -w)

set(clap_file "kv morvane2.clap")
set(vst3_file "kv morvane2.vst3/Contents/${MORVANE_VST3_ARCH}/kv morvane2.vst3")

foreach(format clap vst3)
  add_executable(morvane-win-${format}-tests ${PROJECT_SOURCE_DIR}/tests/${format}_plugin_test.cpp)
  target_compile_definitions(morvane-win-${format}-tests PRIVATE _USE_MATH_DEFINES MORVANE_VERSION="${PROJECT_VERSION}"
    MORVANE_CLAP_PLUGIN="${clap_file}" MORVANE_VST3_MODULE="${vst3_file}")
  target_include_directories(morvane-win-${format}-tests SYSTEM PRIVATE /usr/share/dpf/distrho/src)
  target_link_libraries(morvane-win-${format}-tests PRIVATE morvane_plugin morvane_in_process_host gtest_main)
  add_dependencies(morvane-win-${format}-tests morvane-${format})
  set_target_properties(morvane-win-${format}-tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${wine_session};${wine_arch};${wine_prefix};run")
  add_test(NAME wine-${format}-plugin COMMAND morvane-win-${format}-tests WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
  set_tests_properties(wine-${format}-plugin PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 360)
endforeach()

# The VST3 SDK's validator of this width on the VST3 file, under Wine
# (tests/validators.sh; skipped where the validators are not to be had).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(vst3_validator vst3-validator-win64.exe)
else()
  set(vst3_validator vst3-validator-win32.exe)
endif()
add_test(NAME wine-vst3-validator
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/validators.sh ${PROJECT_SOURCE_DIR} ${vst3_validator} "kv morvane2.vst3"
          "${wine_session}" ${wine_arch} "${wine_prefix}" run
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
set_tests_properties(wine-vst3-validator PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77 TIMEOUT 360)

add_test(NAME plugin-imports
  COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DFILES=${PROJECT_BINARY_DIR}/${clap_file};${PROJECT_BINARY_DIR}/${vst3_file}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/check_plugin_imports.cmake")

# The editor's hosts (tests/editor_host.h), as on Linux, with the drum loop
# the render tool plays.
foreach(format clap vst3)
  add_executable(morvane-win-${format}-editor-host ${PROJECT_SOURCE_DIR}/tests/${format}_editor_host.cpp
                 ${PROJECT_SOURCE_DIR}/tools/drum_loop.cpp)
  target_include_directories(morvane-win-${format}-editor-host SYSTEM PRIVATE /usr/share/dpf/distrho/src)
  target_compile_definitions(morvane-win-${format}-editor-host PRIVATE _USE_MATH_DEFINES)
  target_link_libraries(morvane-win-${format}-editor-host PRIVATE morvane_plugin)
  add_dependencies(morvane-win-${format}-editor-host morvane-${format})
endforeach()

# Under Wine on a virtual X server: the editor in the host's window while the
# loop plays, closed and reopened, resized; on the host's timers and on the
# editor's own (as in a Windows VST3 host, which has no run loop); and the
# CLAP editor's face, drawn. Wine's desktop takes the X display of the
# process that starts it, so these run one at a time in a prefix of their
# own, each starting its wineserver afresh.
set(editor_prefix "${PROJECT_BINARY_DIR}/wine-editor-prefix")
add_test(NAME wine-editor-prefix COMMAND "${wine_session}" ${wine_arch} "${editor_prefix}" start)
set_tests_properties(wine-editor-prefix PROPERTIES FIXTURES_SETUP wine-editor TIMEOUT 660)
set(editor_wine python3 ${CMAKE_CURRENT_SOURCE_DIR}/editor_wine.py)
set(editor_run "${wine_session}" ${wine_arch} "${editor_prefix}")
set(editor_plays --play 2 --reopen 3 --resize 1000 650)
add_test(NAME wine-clap-editor
  COMMAND ${editor_wine} ${editor_run} $<TARGET_FILE:morvane-win-clap-editor-host> "${clap_file}" ${editor_plays})
add_test(NAME wine-clap-editor-own-timer
  COMMAND ${editor_wine} ${editor_run} $<TARGET_FILE:morvane-win-clap-editor-host> "${clap_file}" ${editor_plays}
          --no-host-timers)
add_test(NAME wine-vst3-editor
  COMMAND ${editor_wine} ${editor_run} $<TARGET_FILE:morvane-win-vst3-editor-host> "${vst3_file}" ${editor_plays}
          --no-host-timers)
add_test(NAME wine-clap-editor-face
  COMMAND ${editor_wine} --face ${editor_run} $<TARGET_FILE:morvane-win-clap-editor-host> "${clap_file}" --no-host-timers)
set_tests_properties(wine-clap-editor wine-clap-editor-own-timer wine-vst3-editor wine-clap-editor-face PROPERTIES
  FIXTURES_REQUIRED wine-editor RESOURCE_LOCK wine-editor-prefix TIMEOUT 180 WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
