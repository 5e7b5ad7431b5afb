# A test counts as skipped only when its skip message carries this mark:
# GoogleTest also reports "[  SKIPPED ]" for every test of a suite whose
# set-up failed, and CTest would take those for skips and pass the run.
set(VNX_TEST_SKIP_MARK "skipped on this machine:")

# The headers of a module are seen only by the targets that link it. Each
# module's headers are linked, one by one, into a folder of their own below
# the build tree, with the path they are included by ("store/case_sql.h"),
# and that folder is the module's include directory. A module that includes
# a header of one it does not link finds no such file: an upward include
# fails to compile. Headers of a subfolder belong to the subfolder's module,
# so linking store does not make store/storeuploads visible.
function(vnx_stage_headers target rel)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/${rel})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${stage}/${rel}/${name} SYMBOLIC)
  endforeach()
  set(${target}_STAGE ${stage} PARENT_SCOPE)
endfunction()

# vnx_add_test(NAME name SOURCES files... DEPS targets... [THREADED])
# A GoogleTest binary in build/tests, registered with CTest test by test.
# THREADED marks the tests that run threads: they carry the label "threads"
# and belong to the target vnx_threaded_tests.
function(vnx_add_test)
  cmake_parse_arguments(ARG "THREADED" "NAME" "SOURCES;DEPS" ${ARGN})
  set(labels "")
  if(ARG_THREADED)
    set(labels threads)
    set_property(GLOBAL APPEND PROPERTY VNX_THREADED_TESTS ${ARG_NAME})
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  # A test binary's sources are compiled in batches too, as the modules'
  # are: each of them parses GoogleTest and most of the system's headers,
  # which was most of a clean build's time. Their file-local names must
  # then differ across the binary, which the build checks.
  set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ${VNX_UNITY_BUILD})
  if(VNX_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # See vnx_module below.
    target_compile_options(${ARG_NAME} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE VNX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A loaded machine may take longer than the default 5 s to start a
  # sanitised binary and list its tests.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                       PROPERTIES ENVIRONMENT "VNX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                  SKIP_REGULAR_EXPRESSION "${VNX_TEST_SKIP_MARK}"
                                  LABELS "${labels}")
endfunction()

# vnx_module([DEPS target...] [PRIVATE_DEPS target...] [TEST_DEPS target...] [THREADED])
#
# Declares the module of the current folder: a static library (shared with
# VNX_SHARED_MODULES) vnx_<path_with_underscores> from the folder's .cpp files (tests excluded)
# and, when the folder holds *_test.cpp files and tests are built, a test
# binary <path_with_underscores>_test registered with CTest.
#   DEPS          modules and libraries the module's headers include: whoever
#                 links the module sees them too
#   PRIVATE_DEPS  those only its .cpp files include
#   TEST_DEPS     those only its tests include
#   THREADED      its tests run threads (see vnx_add_test)
function(vnx_module)
  cmake_parse_arguments(ARG "THREADED" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  set(target vnx_${name})
  vnx_stage_headers(${target} ${rel})

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()

  if(sources)
    if(VNX_SHARED_MODULES)
      add_library(${target} SHARED ${sources})
    else()
      add_library(${target} STATIC ${sources})
    endif()
    # The sources of a module share its namespace; in one unit their
    # file-local names must differ, which the build then checks.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${VNX_UNITY_BUILD})
    if(VNX_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A batch includes the module's sources into one unit, and GCC takes
      # each included source for a header: a class of a source with a member
      # of a type of that source's anonymous namespace then draws
      # -Wsubobject-linkage, which guards headers that several units share.
      # A source is in one unit only. The syntax pass compiles every source
      # alone with the warning on, so a header that breaks the rule is still
      # found.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    target_include_directories(${target} PUBLIC ${${target}_STAGE})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${${target}_STAGE})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()

  if(tests AND VNX_TESTS)
    set(threaded "")
    if(ARG_THREADED)
      set(threaded THREADED)
    endif()
    vnx_add_test(NAME ${name}_test SOURCES ${tests} DEPS ${target} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS} ${threaded})
  endif()
endfunction()

# vnx_program(NAME name SOURCES files... DEPS targets...)
# An executable placed in build/bin.
function(vnx_program)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()
