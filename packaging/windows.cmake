# The Windows setup program: cpack -G NSIS64 in the build folder makes
# VX5Update-<version>-win64-setup.exe. It installs the two programs into Program
# Files with the Qt and MinGW runtime libraries they load, adds a Start-menu entry
# with the program's icon and an entry in the list of installed programs, and its
# uninstaller removes exactly what it installed. The user's settings and remembered
# speeds live in the user's own folder and are never the setup program's to remove.
#
# windeployqt cannot run when cross-compiling, so the libraries are listed here:
# what the programs import (objdump -p), and the plugins Qt loads at run time.
set(vx5_programs)
foreach(program VX5Update vx5update-cli)
  if(TARGET ${program})
    list(APPEND vx5_programs ${program})
  endif()
endforeach()
install(TARGETS ${vx5_programs} RUNTIME DESTINATION .)

set(vx5_qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
foreach(lib ${vx5_qt_libraries})
  install(FILES $<TARGET_FILE:${lib}> DESTINATION .)
endforeach()
# Found next to the program: <folder>/platforms, <folder>/styles.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The compiler's own runtime, wherever this toolchain keeps it.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime library ${dll} was not found (${CMAKE_CXX_COMPILER} -print-file-name)")
  endif()
  install(FILES ${path} DESTINATION .)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)

set(CPACK_GENERATOR NSIS64)
set(CPACK_PACKAGE_NAME VX5Update)
set(CPACK_PACKAGE_VENDOR "VX5 Update developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update tool for the VX5 reader/writer module")
set(CPACK_PACKAGE_FILE_NAME "VX5Update-${PROJECT_VERSION}-win64-setup")
set(CPACK_PACKAGE_INSTALL_DIRECTORY VX5Update)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY VX5Update)
set(CPACK_STRIP_FILES ON)
# The Start-menu entry: VX5Update.exe under its product name; its icon is the program's.
set(CPACK_PACKAGE_EXECUTABLES "VX5Update;VX5 Update")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_DISPLAY_NAME "VX5 Update ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "VX5 Update")
set(CPACK_NSIS_MUI_ICON ${VX5_WINDOWS_ICON})
set(CPACK_NSIS_MUI_UNIICON ${VX5_WINDOWS_ICON})
# The icon of the entry in the list of installed programs.
set(CPACK_NSIS_INSTALLED_ICON_NAME VX5Update.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer: Program Files and the registry's 64-bit view, as the programs.
set(CPACK_NSIS_DEFINES "Unicode true\n  Target amd64-unicode")
include(CPack)
