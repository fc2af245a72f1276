# Language modules for the runtime tests.
#
# The test program reads texts through the program form of the registration, so a language
# module named after it lies beside it. A small probe library with its own language modules
# stands in for a deliverable: the tests load it, or copies of it, from disk.
zel_language_module(test_runtime_enu OUTPUT_NAME test_runtime.ENU DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                    TEXTS ${PROJECT_SOURCE_DIR}/resources/ENU/runtime.txt ${CMAKE_CURRENT_SOURCE_DIR}/texts/ENU.txt)

set(ZEL_LANGPROBE_DIR ${CMAKE_CURRENT_BINARY_DIR}/langprobe)
add_library(zel_langprobe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/langprobe/LanguageProbe.cc)
target_link_libraries(zel_langprobe PRIVATE zel_runtime)
# The probe keeps its own copy of the runtime and the framework stand-ins to itself.
target_link_options(zel_langprobe PRIVATE -Wl,--exclude-libs,ALL)
set_target_properties(zel_langprobe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZEL_LANGPROBE_DIR})
zel_language_module(zel_langprobe_enu OUTPUT_NAME libzel_langprobe.ENU DIRECTORY ${ZEL_LANGPROBE_DIR}
                    TEXTS ${CMAKE_CURRENT_SOURCE_DIR}/langprobe/ENU.txt)
zel_language_module(zel_langprobe_deu OUTPUT_NAME libzel_langprobe.DEU DIRECTORY ${ZEL_LANGPROBE_DIR}
                    TEXTS ${CMAKE_CURRENT_SOURCE_DIR}/langprobe/DEU.txt)

add_dependencies(test_runtime test_runtime_enu zel_langprobe zel_langprobe_enu zel_langprobe_deu)
target_compile_definitions(test_runtime PRIVATE ZEL_LANGPROBE_DIR="${ZEL_LANGPROBE_DIR}")
target_compile_definitions(test_runtime PRIVATE ZEL_TEXTGEN="$<TARGET_FILE:zel_textgen>")
