# modeva_module(<name> <STATIC|SHARED|MODULE|EXECUTABLE>
#               [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#               [TEST_DEPS <targets>...] [SOURCES <extra>...] [RECURSE])
#
# Builds the target <name> from every *.cpp (and *.c) of the calling folder,
# leaving out *_test.cpp, which go into <name>_tests, an executable linked
# with GoogleTest and registered with CTest. With RECURSE, sub-folders are
# collected too. A folder without sources yet still gives a (empty) library,
# so that its dependants link.
#
# Each module records its folder and dependencies for the layering test
# (modeva_layering_tests): code may include only from its own target and
# those it depends on; test code (*_test.cpp, *_test.h) also from TEST_DEPS
# and testutil.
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

    modeva_record_layer(${name} "${CMAKE_CURRENT_SOURCE_DIR}"
                        "${M_DEPS};${M_PRIVATE_DEPS}" "${M_TEST_DEPS}")
    if(NOT kind STREQUAL "STATIC")
        set_property(GLOBAL APPEND PROPERTY MODEVA_BINARIES ${name})
    endif()

    if(MODEVA_TESTS AND _tests)
        add_executable(${name}_tests ${_tests})
        modeva_test_pch(${name}_tests)
        if(kind STREQUAL "EXECUTABLE" OR kind STREQUAL "MODULE")
            # A program's tests link the program's own libraries; a
            # module's load the module at run time and link what it links.
            target_link_libraries(${name}_tests PRIVATE ${M_DEPS} ${M_PRIVATE_DEPS})
        else()
            target_link_libraries(${name}_tests PRIVATE ${name} ${M_PRIVATE_DEPS})
        endif()
        target_link_libraries(${name}_tests PRIVATE modeva_flags modeva_testutil
                              ${M_TEST_DEPS} GTest::gmock GTest::gtest_main)
        list(LENGTH _tests _files)
        modeva_add_gtest(${name}_tests ${name} ${_files})
        set_property(GLOBAL APPEND PROPERTY MODEVA_BINARIES ${name}_tests)
    endif()
endfunction()

# Registers the GoogleTest executable |target| with CTest under the label
# |label|, run in the calling folder. By default the executable is one CTest
# test: starting a sanitized executable costs far more than most of its
# tests, so running each of them in a process of its own (what
# MODEVA_TEST_PER_CASE=ON does, through gtest_discover_tests) makes the
# test command several times slower. A failure names its test in the
# output all the same. |cost| (the number of test files) lets CTest start
# the big executables first. An executable of 9 test files or more runs as
# GoogleTest shards of about 6 files' worth each (tests <target>/<shard>),
# so that the biggest ones do not leave the other cores idle at the end.
function(modeva_add_gtest target label cost)
    if(MODEVA_TEST_PER_CASE)
        gtest_discover_tests(${target}
            WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            DISCOVERY_TIMEOUT 120
            PROPERTIES LABELS ${label} ${ARGN})
    elseif(cost LESS 9)
        add_test(NAME ${target} COMMAND ${target}
                 WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
        set_tests_properties(${target} PROPERTIES LABELS ${label} COST ${cost} ${ARGN})
    else()
        math(EXPR _shards "(${cost} + 5) / 6")
        math(EXPR _last "${_shards} - 1")
        math(EXPR _cost "(${cost} + ${_shards} - 1) / ${_shards}")
        foreach(i RANGE ${_last})
            add_test(NAME ${target}/${i} COMMAND ${target}
                     WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
            set_tests_properties(${target}/${i} PROPERTIES LABELS ${label} COST ${_cost}
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${i}" ${ARGN})
        endforeach()
    endif()
endfunction()

# Records target |name| built from |folder| with the targets its code
# (|deps|) and its tests (|test_deps|) may use, for modeva_layering_tests.
function(modeva_record_layer name folder deps test_deps)
    file(RELATIVE_PATH _folder "${PROJECT_SOURCE_DIR}" "${folder}")
    list(JOIN deps "," _deps)
    list(JOIN test_deps "," _test)
    set_property(GLOBAL APPEND PROPERTY MODEVA_LAYERS
                 "${name} ${_folder} deps=${_deps} test=${_test}")
endfunction()

# GoogleTest's and GoogleMock's headers are precompiled once, by the first
# test executable, and every later one reuses them: the test build spends
# most of its time in them otherwise.
function(modeva_test_pch target)
    get_property(_host GLOBAL PROPERTY MODEVA_PCH_HOST)
    if(_host)
        target_precompile_headers(${target} REUSE_FROM ${_host})
    else()
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
        set_property(GLOBAL PROPERTY MODEVA_PCH_HOST ${target})
    endif()
endfunction()

# Writes the recorded layers to <build>/layering.txt and registers the
# layering tests: the check over the source tree (also against the graph
# the README shows), and the check's own test, which plants a forbidden
# include in a scratch copy.
function(modeva_layering_tests)
    # find_program rather than FindPython3, whose interpreter probing costs
    # seconds on every configure.
    find_program(MODEVA_PYTHON3 NAMES python3 REQUIRED)
    get_property(_layers GLOBAL PROPERTY MODEVA_LAYERS)
    list(JOIN _layers "\n" _text)
    set(_graph "${CMAKE_BINARY_DIR}/layering.txt")
    file(WRITE "${_graph}.new" "${_text}\n")
    file(COPY_FILE "${_graph}.new" "${_graph}" ONLY_IF_DIFFERENT)
    set(_check "${PROJECT_SOURCE_DIR}/scripts/check-layering.py")
    add_test(NAME layering
             COMMAND "${MODEVA_PYTHON3}" "${_check}" --graph "${_graph}"
                     --root "${PROJECT_SOURCE_DIR}" --readme)
    add_test(NAME layering_check_tests
             COMMAND "${MODEVA_PYTHON3}" "${PROJECT_SOURCE_DIR}/scripts/check_layering_test.py"
                     --graph "${_graph}" --root "${PROJECT_SOURCE_DIR}")
    set_tests_properties(layering layering_check_tests PROPERTIES LABELS layering)

    # One framework core per process: no built library, module or program
    # defines a symbol of the core again (scripts/check-framework-copies.py),
    # and the check's own test.
    get_property(_binaries GLOBAL PROPERTY MODEVA_BINARIES)
    set(_files "")
    foreach(t IN LISTS _binaries)
        if(NOT t STREQUAL "talmo")
            list(APPEND _files "$<TARGET_FILE:${t}>")
        endif()
    endforeach()
    set(_copies "${PROJECT_SOURCE_DIR}/scripts/check-framework-copies.py")
    add_test(NAME framework_copies
             COMMAND "${MODEVA_PYTHON3}" "${_copies}" --core "$<TARGET_FILE:talmo>" ${_files})
    add_test(NAME framework_copies_check_tests
             COMMAND "${MODEVA_PYTHON3}" "${_copies}" --self-test)
    set_tests_properties(framework_copies framework_copies_check_tests
                         PROPERTIES LABELS layering)
endfunction()
