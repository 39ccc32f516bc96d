# zuv_module_folder(NAME DEPENDS ...): the folder's sources become the static library
# zuv_NAME. Module code is hidden by default: libzuv.so exports only its entry points.
function(zuv_module_folder name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(zuv_${name} STATIC ${sources})
  target_include_directories(zuv_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zuv_${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(zuv_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# zuv_test(NAME SOURCES... LIBS ...): one GoogleTest executable, its cases registered with CTest.
function(zuv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zuv_testsupport ${ARG_LIBS} GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
