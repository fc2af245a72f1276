# cmake -DBUILD_DIR=<dir> -DSOURCE_DIR=<dir> -DTARGET_PREFIX=<prefix> -DCASES=<name>,... -P ExpectNoCompile.cmake
# Builds the target <prefix><name> of each case and fails unless every build fails with a message
# that matches the pattern on the "// Refused with:" line of <SOURCE_DIR>/<name>.cpp. Compilers word
# their errors differently: the pattern holds each one's wording as an alternative.
string(REPLACE "," ";" cases "${CASES}")
foreach(name IN LISTS cases)
  set(target ${TARGET_PREFIX}${name})
  file(STRINGS ${SOURCE_DIR}/${name}.cpp refusal REGEX "^// Refused with: ")
  list(LENGTH refusal refusals)
  if(NOT refusals EQUAL 1)
    message(FATAL_ERROR "${name}.cpp needs one \"// Refused with: <pattern>\" line")
  endif()
  string(REGEX REPLACE "^// Refused with: " "" expected "${refusal}")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${target} compiled, but a raw kernel call outside the binding must not")
  endif()
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "${target} failed without a message that matches \"${expected}\":\n${output}")
  endif()
  message(STATUS "${target}: refused as expected")
endforeach()
