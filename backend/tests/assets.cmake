# Embedded user-interface assets: included from backend/tests/CMakeLists.txt.
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

corvalendix_embed_assets(corv_test_assets ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/assets test_assets)

# Git keeps no empty folders, so the empty bundle's folder is made here.
set(CORV_TEST_EMPTY_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/fixtures/empty_assets)
file(MAKE_DIRECTORY ${CORV_TEST_EMPTY_ASSETS})
corvalendix_embed_assets(corv_test_empty_assets ${CORV_TEST_EMPTY_ASSETS} test_empty_assets)

add_executable(embedded_assets_test ${CMAKE_CURRENT_LIST_DIR}/embedded_assets_test.cpp)
target_link_libraries(embedded_assets_test PRIVATE corv_test_assets corv_test_empty_assets GTest::gtest_main)
target_compile_definitions(embedded_assets_test PRIVATE
  CORV_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/assets"
  CORV_EMBED_ASSETS_TOOL="$<TARGET_FILE:embed_assets>")
add_dependencies(embedded_assets_test embed_assets)
gtest_discover_tests(embedded_assets_test)
