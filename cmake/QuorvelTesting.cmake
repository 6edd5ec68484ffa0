# One test executable per test file, headless, with a time-out so that a
# modal dialog opened by mistake fails the run instead of hanging it.
function(quorvel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test quorvel_test_support ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
        QUORVEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
        QUORVEL_BIN_DIR="${PROJECT_BINARY_DIR}/bin")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
endfunction()
