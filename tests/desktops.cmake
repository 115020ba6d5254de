# The real executable on the desktops a player has, each at scale 1 and 2:
# Xvfb with x11window, and a headless weston with Qt's Wayland plugin and the
# westonwindow module (support/westonwindow.cpp), loaded into weston to see
# and close the launcher's window from the compositor's side. A case whose
# server, module or Qt plugin is missing skips and says which.
find_program(LAUNCHER_WESTON weston)
find_program(LAUNCHER_WESTON_SCREENSHOOTER weston-screenshooter)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(LAUNCHER_LIBWESTON QUIET IMPORTED_TARGET
        weston libweston-10 libweston-desktop-10)
endif()

set(westonwindow_module "")
set(westonwindow_missing "")
if(LAUNCHER_LIBWESTON_FOUND)
    add_library(westonwindow MODULE support/westonwindow.cpp)
    set_target_properties(westonwindow PROPERTIES PREFIX "")
    target_link_libraries(westonwindow PRIVATE PkgConfig::LAUNCHER_LIBWESTON)
    # weston is not sanitized, and a sanitized module cannot be loaded into
    # a process whose sanitizer run-time did not come first.
    if(LAUNCHER_SANITIZE)
        foreach(property COMPILE_OPTIONS LINK_OPTIONS)
            get_target_property(options westonwindow ${property})
            if(options)
                list(REMOVE_ITEM options ${launcher_sanitize_flags})
                set_target_properties(westonwindow PROPERTIES ${property} "${options}")
            endif()
        endforeach()
    endif()
    set(westonwindow_module $<TARGET_FILE:westonwindow>)
else()
    set(westonwindow_missing
        "weston's development files (package libweston-10-dev) were not found when this tree was configured")
endif()

set(x11window_path "")
if(TARGET x11window)
    set(x11window_path $<TARGET_FILE:x11window>)
endif()

# A Qt generic plugin that the launcher loads from the suite's own plugin
# folder, so that its event loop ends with an exit code other than 0.
add_library(exitcodeplugin MODULE support/exitcodeplugin.cpp)
target_link_libraries(exitcodeplugin PRIVATE Qt6::Gui)
set(exitcode_plugin_dir ${CMAKE_CURRENT_BINARY_DIR}/plugins)
set_target_properties(exitcodeplugin PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${exitcode_plugin_dir}/generic)

status_add_test(tst_desktops TIMEOUT 300 LIBS launcher_core_fixture)
target_compile_definitions(tst_desktops PRIVATE
    XVFB_EXECUTABLE="${LAUNCHER_XVFB}"
    X11WINDOW_EXECUTABLE="${x11window_path}"
    WESTON_EXECUTABLE="${LAUNCHER_WESTON}"
    WESTON_SCREENSHOOTER_EXECUTABLE="${LAUNCHER_WESTON_SCREENSHOOTER}"
    WESTONWINDOW_MODULE="${westonwindow_module}"
    WESTONWINDOW_MISSING="${westonwindow_missing}"
    LAUNCHER_FIXTURE_EXECUTABLE="$<TARGET_FILE:orlenna-launcher-fixture>"
    EXITCODE_PLUGIN_DIR="${exitcode_plugin_dir}"
    DESKTOP_ENTRY_PATH="${PROJECT_SOURCE_DIR}/packaging/orlenna-launcher.desktop"
)
add_dependencies(tst_desktops orlenna-launcher-fixture exitcodeplugin)
# On Wayland, Qt initialises EGL, and Mesa's software driver, which libEGL_mesa
# loads for it, makes a one-time allocation that Mesa unloads the driver
# without freeing at exit. By then LeakSanitizer cannot name the driver, and
# only the slower unwinder reaches libEGL_mesa, which the suppressions name.
if(LAUNCHER_SANITIZE)
    set_tests_properties(tst_desktops PROPERTIES
        ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
endif()
foreach(tool IN ITEMS x11window westonwindow)
    if(TARGET ${tool})
        add_dependencies(tst_desktops ${tool})
    endif()
endforeach()
