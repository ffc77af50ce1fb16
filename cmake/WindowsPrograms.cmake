# What makes the programs Windows programs: a version block each, generated from the
# project's version (the same the about box shows), the icon on the window program,
# and the window program linked for the GUI subsystem, so starting it opens no console.
# The icon is the desktop entry's picture, rendered into a multi-size .ico.
find_program(VX5_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VX5_ICOTOOL icotool REQUIRED)

set(vx5_win_dir ${CMAKE_BINARY_DIR}/windows)
set(VX5_WINDOWS_ICON ${vx5_win_dir}/VX5Update.ico)
set(vx5_svg ${CMAKE_SOURCE_DIR}/packaging/vx5update.svg)
set(vx5_pngs)
set(vx5_png_commands)
foreach(size 16 24 32 48 64 256)
  set(png ${vx5_win_dir}/icon-${size}.png)
  list(APPEND vx5_pngs ${png})
  list(APPEND vx5_png_commands COMMAND ${VX5_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${vx5_svg})
endforeach()
add_custom_command(
  OUTPUT ${VX5_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vx5_win_dir}
  ${vx5_png_commands}
  COMMAND ${VX5_ICOTOOL} --create --output=${VX5_WINDOWS_ICON} ${vx5_pngs}
  DEPENDS ${vx5_svg}
  COMMENT "Rendering the program icon"
  VERBATIM)
add_custom_target(vx5_windows_icon DEPENDS ${VX5_WINDOWS_ICON})

# vx5_windows_program(<target> <description> [ICON]): the version block, and the icon.
function(vx5_windows_program target description)
  get_target_property(VX5_RC_NAME ${target} OUTPUT_NAME)
  if(NOT VX5_RC_NAME)
    set(VX5_RC_NAME ${target})
  endif()
  set(VX5_RC_DESCRIPTION "${description}")
  set(VX5_RC_ICON "")
  set(rc ${vx5_win_dir}/${target}.rc)
  if("ICON" IN_LIST ARGN)
    # Icon id 1: the first icon in the file is the one Explorer and the Start menu show.
    set(VX5_RC_ICON "1 ICON \"${VX5_WINDOWS_ICON}\"")
    add_dependencies(${target} vx5_windows_icon)
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${VX5_WINDOWS_ICON})
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(TARGET VX5Update)
  set_target_properties(VX5Update PROPERTIES WIN32_EXECUTABLE ON)
  vx5_windows_program(VX5Update "VX5ファームウェアアップデートツール" ICON)
endif()
if(TARGET vx5update-cli)
  vx5_windows_program(vx5update-cli "VX5ファームウェアアップデートツール (コマンドライン)")
endif()
if(TARGET vx5sim)
  vx5_windows_program(vx5sim "VX5 simulator")
endif()
