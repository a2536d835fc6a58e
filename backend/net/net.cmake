# The outgoing-request module (net/) and the built-in proxy's request extraction: sources of
# corv_app, included from backend/CMakeLists.txt right after corv_app is defined.
target_sources(corv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fetch_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outgoing_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../builtin_proxy/proxy_request.cpp)
# libcurl's TLS is OpenSSL's; the tests' extra trust reaches into its context.
target_link_libraries(corv_app PRIVATE OpenSSL::SSL OpenSSL::Crypto)
