# Command permission table and the check before dispatch: included from backend/tests/CMakeLists.txt.
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_executable(permissions_test ${CMAKE_CURRENT_LIST_DIR}/permissions_test.cpp)
target_link_libraries(permissions_test PRIVATE corv_app GTest::gtest_main)
gtest_discover_tests(permissions_test DISCOVERY_TIMEOUT 30)
