# Project containers, file data URLs and image re-encoding: included from CMakeLists.txt.
pkg_check_modules(CORV_TEST_VIPS REQUIRED IMPORTED_TARGET vips-cpp)
target_sources(corv_backend_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/project_container_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_data_url_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_processing_test.cpp)
target_link_libraries(corv_backend_tests PRIVATE PkgConfig::CORV_TEST_VIPS)
