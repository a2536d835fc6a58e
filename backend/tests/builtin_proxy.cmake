# The built-in proxy, the outgoing-request module and the fetch commands: included from
# backend/tests/CMakeLists.txt. Also builds the test upstream (an HTTP/HTTPS server with a CA
# made at test time) that later suites and the proxy benchmark reuse.
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_library(corv_test_upstream STATIC
  ${CMAKE_CURRENT_LIST_DIR}/upstream/test_ca.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upstream/upstream.cpp)
target_include_directories(corv_test_upstream PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${PROJECT_SOURCE_DIR}/backend)
target_link_libraries(corv_test_upstream PUBLIC OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json Threads::Threads)

add_executable(builtin_proxy_tests
  ${CMAKE_CURRENT_LIST_DIR}/outgoing_request_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fetch_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtin_proxy_test.cpp)
target_link_libraries(builtin_proxy_tests PRIVATE corv_app corv_test_upstream GTest::gtest_main GTest::gmock)
gtest_discover_tests(builtin_proxy_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
