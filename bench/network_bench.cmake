# The API proxy and download benchmark: included from bench/CMakeLists.txt. It drives the test
# upstream, which the backend test build provides.
if(TARGET corv_test_upstream)
  add_executable(network_bench ${CMAKE_CURRENT_LIST_DIR}/network_bench.cpp)
  target_link_libraries(network_bench PRIVATE corv_app corv_test_upstream)
endif()
