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

# A cross build looks for the target's libraries under the toolchain's root path
# only; the prefixes given in CMAKE_PREFIX_PATH (Qt built for Windows) are the
# target's too.
if(CMAKE_CROSSCOMPILING AND CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
