# Installs the build's kx-dev, kx-libs and kx-relay parts into a scratch prefix and checks that
# what a host gets is whole: every installed header compiles on its own with only the pkg-config
# flags, and a host program links against each library through its pkg-config file.
#   cmake -DBUILD=<build dir> -DWORK=<scratch> -DCXX=<compiler> -P installed_sdk.cmake
file(REMOVE_RECURSE "${WORK}")
foreach(c dev libs relay)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/usr" --component ${c}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "install of component ${c} failed")
  endif()
endforeach()

set(ENV{PKG_CONFIG_PATH} "${WORK}/usr/lib/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${WORK}/usr/lib/pkgconfig")
file(GLOB pcs RELATIVE "${WORK}/usr/lib/pkgconfig" "${WORK}/usr/lib/pkgconfig/*.pc")
list(LENGTH pcs n)
if(n LESS 6)
  message(FATAL_ERROR "expected a pkg-config file per library, found: ${pcs}")
endif()

file(GLOB_RECURSE headers RELATIVE "${WORK}/usr/include/kx" "${WORK}/usr/include/kx/*.h")
# The record layout checks belong to the records header, which includes them last.
list(REMOVE_ITEM headers kxtrade/KXTradeRecordLayout.h)
foreach(h IN LISTS headers)
  file(WRITE "${WORK}/check.cpp" "#include <${h}>\n")
  execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -I "${WORK}/usr/include/kx" "${WORK}/check.cpp"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "installed header ${h} does not compile on its own:\n${err}")
  endif()
endforeach()

foreach(pc IN LISTS pcs)
  string(REPLACE ".pc" "" name "${pc}")
  execute_process(COMMAND pkg-config --define-prefix --cflags --libs ${name}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc)
    message(FATAL_ERROR "pkg-config ${name}: ${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(WRITE "${WORK}/host.cpp" "int main() { return 0; }\n")
  # --no-as-needed: the library must be found and linked even though main uses nothing of it.
  execute_process(COMMAND "${CXX}" "${WORK}/host.cpp" -o "${WORK}/host" -Wl,--no-as-needed ${flags}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "a host cannot link with pkg-config ${name} (${flags}):\n${err}")
  endif()
  execute_process(COMMAND "${WORK}/host" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "a host linked with ${name} does not start (${rc})")
  endif()
endforeach()
message(STATUS "installed SDK: ${n} pkg-config files, headers compile alone, hosts link and start")
