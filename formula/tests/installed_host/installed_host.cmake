# Installs FormulaLib's development files into a scratch prefix, builds the decorated-name host
# against that prefix alone and runs it. Variables: BUILD (build tree), WORK (scratch folder),
# CXX, FLAGS (the build's compiler flags, so sanitizer runtimes match), SOURCE (host.cpp).
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/stage" --component formula_sdk
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${CXX}" -std=c++20 ${flags} -I "${WORK}/stage/include" "${SOURCE}" -o "${WORK}/host"
                        -L "${WORK}/stage/lib" -lFormulaLib "${WORK}/stage/lib/libkx_platform.a" -ldl -lpthread
                        "-Wl,-rpath,${WORK}/stage/lib"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the host does not build against the installed files")
endif()
execute_process(COMMAND "${WORK}/host" "${WORK}/stage/lib" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "host failed: ${rc}")
endif()
