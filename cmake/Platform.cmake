# Platform code lives in files named after the platform they serve: Name_win.cpp is
# built for Windows only, Name_posix.cpp everywhere else. vx5_platform_sources()
# drops the files of the other platforms from a globbed source list.
function(vx5_platform_sources var)
  set(sources ${${var}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.(cpp|h)$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.(cpp|h)$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
