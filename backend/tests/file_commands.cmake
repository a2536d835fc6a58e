# File, export-folder and memory commands: included from backend/tests/CMakeLists.txt.
target_sources(corv_backend_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_info_test.cpp)
target_link_libraries(corv_backend_tests PRIVATE OpenSSL::Crypto)
