# The file-system scope and plug-in, and the path plug-in: included from backend/tests/CMakeLists.txt.
target_sources(corv_backend_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fs_scope_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs_plugin_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_plugin_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_downloads_test.cpp)
