# The API proxy, the DashScope command, the downloads, the Eagle check and the local receiver:
# included from backend/tests/CMakeLists.txt after builtin_proxy.cmake, whose test upstream
# these suites reuse.
if(NOT TARGET corv_test_upstream)
  message(FATAL_ERROR "api_proxy.cmake needs the test upstream of builtin_proxy.cmake")
endif()
find_package(ZLIB REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(network_tests
  ${CMAKE_CURRENT_LIST_DIR}/api_proxy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashscope_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloads_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eagle_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_server_test.cpp)
target_link_libraries(network_tests PRIVATE corv_app corv_test_upstream ZLIB::ZLIB GTest::gtest_main GTest::gmock)
target_compile_definitions(network_tests PRIVATE
  CORVALENDIX_RECEIVER_SCRIPT="${CMAKE_SOURCE_DIR}/resources/Corvalendix-local-server.py")
# The Eagle fake needs the library's own port, 41595: these suites never run side by side.
gtest_discover_tests(network_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 RESOURCE_LOCK corvalendix_eagle_port)

add_test(NAME local_receiver_py
         COMMAND ${Python3_EXECUTABLE} -m unittest -v receiver_test
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(local_receiver_py PROPERTIES
  ENVIRONMENT "RECEIVER_SCRIPT=${CMAKE_SOURCE_DIR}/resources/Corvalendix-local-server.py;PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 120)
