# The built-in proxy benchmark (wrk against the proxy and nginx): included from bench/CMakeLists.txt.
# It drives the test upstream, which the backend test build provides.
if(TARGET corv_test_upstream)
  add_executable(proxy_bench ${CMAKE_CURRENT_LIST_DIR}/proxy_bench.cpp)
  target_link_libraries(proxy_bench PRIVATE corv_app corv_test_upstream)
endif()
