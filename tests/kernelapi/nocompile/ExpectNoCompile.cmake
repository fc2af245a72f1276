# cmake -DBUILD_DIR=<dir> -DCASES=<target>=<expected text>|... -P ExpectNoCompile.cmake
# Builds each target and fails unless every build fails with its expected text.
string(REPLACE "|" ";" cases "${CASES}")
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" parts "${case}")
  list(GET parts 0 target)
  list(GET parts 1 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${target} compiled, but a raw kernel call outside the binding must not")
  endif()
  string(FIND "${output}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${target} failed without \"${expected}\":\n${output}")
  endif()
  message(STATUS "${target}: refused as expected")
endforeach()
