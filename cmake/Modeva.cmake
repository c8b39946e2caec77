# modeva_module(<name> <STATIC|SHARED|MODULE|EXECUTABLE>
#               [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#               [TEST_DEPS <targets>...] [SOURCES <extra>...] [RECURSE])
#
# Builds the target <name> from every *.cpp (and *.c) of the calling folder,
# leaving out *_test.cpp, which go into <name>_tests, an executable linked
# with GoogleTest and registered with CTest. With RECURSE, sub-folders are
# collected too. A folder without sources yet still gives a (empty) library,
# so that its dependants link.
function(modeva_module name kind)
    cmake_parse_arguments(PARSE_ARGV 2 M "RECURSE" ""
                          "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES")
    if(M_RECURSE)
        set(_glob GLOB_RECURSE)
    else()
        set(_glob GLOB)
    endif()
    file(${_glob} _all CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    set(_src "")
    set(_tests "")
    foreach(f IN LISTS _all)
        if(f MATCHES "_test\\.cpp$")
            list(APPEND _tests "${f}")
        else()
            list(APPEND _src "${f}")
        endif()
    endforeach()
    list(APPEND _src ${M_SOURCES})
    if(NOT _src)
        set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${_stub}" "// ${name} holds no code yet.\n")
        set(_src "${_stub}")
    endif()

    if(kind STREQUAL "EXECUTABLE")
        add_executable(${name} ${_src})
    else()
        add_library(${name} ${kind} ${_src})
    endif()
    target_link_libraries(${name} PUBLIC modeva_flags ${M_DEPS})
    if(M_PRIVATE_DEPS)
        target_link_libraries(${name} PRIVATE ${M_PRIVATE_DEPS})
    endif()
    if(kind STREQUAL "SHARED" OR kind STREQUAL "MODULE")
        set_target_properties(${name} PROPERTIES
            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()

    if(MODEVA_TESTS AND _tests)
        add_executable(${name}_tests ${_tests})
        if(kind STREQUAL "EXECUTABLE")
            # A program's tests link the program's own libraries.
            target_link_libraries(${name}_tests PRIVATE ${M_DEPS} ${M_PRIVATE_DEPS})
        else()
            target_link_libraries(${name}_tests PRIVATE ${name} ${M_PRIVATE_DEPS})
        endif()
        target_link_libraries(${name}_tests PRIVATE modeva_flags modeva_testutil
                              ${M_TEST_DEPS} GTest::gmock GTest::gtest_main)
        gtest_discover_tests(${name}_tests
            WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            DISCOVERY_TIMEOUT 120
            PROPERTIES LABELS ${name})
    endif()
endfunction()
