# corvalendix_embed_assets(<target> <input-dir> <prefix> [OUTPUT_NAME <name>])
#
# Compresses every file of <input-dir> into a static library <target> that defines
#   const corvalendix::config::AssetBundle& <prefix>_bundle();
# (declare it with CORVALENDIX_DECLARE_ASSET_BUNDLE(<prefix>) from config/embedded_assets.hpp).
# OUTPUT_NAME (default <prefix>) names the folder of generated files, so two bundles may share
# a prefix when no executable links both.
# The generator `embed_assets` and the run-time library `corv_embedded_assets` are defined once,
# on first use.
include_guard(GLOBAL)

set_property(GLOBAL PROPERTY CORVALENDIX_BACKEND_DIR "${CMAKE_CURRENT_LIST_DIR}/..")

function(_corvalendix_embed_assets_support)
  get_property(backend GLOBAL PROPERTY CORVALENDIX_BACKEND_DIR)
  cmake_path(NORMAL_PATH backend)
  find_package(PkgConfig REQUIRED)
  if(NOT TARGET embed_assets)
    pkg_check_modules(CORV_EMBED_BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc libbrotlidec)
    find_package(OpenSSL REQUIRED)
    find_package(Threads REQUIRED)
    # A host tool: it runs during the build, it is never shipped.
    add_executable(embed_assets ${backend}/tools/embed_assets.cpp)
    target_include_directories(embed_assets PRIVATE ${backend})
    target_compile_features(embed_assets PRIVATE cxx_std_20)
    target_link_libraries(embed_assets PRIVATE PkgConfig::CORV_EMBED_BROTLI OpenSSL::Crypto Threads::Threads)
  endif()
  if(NOT TARGET corv_embedded_assets)
    pkg_check_modules(CORV_BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
    add_library(corv_embedded_assets STATIC ${backend}/config/embedded_assets.cpp)
    target_include_directories(corv_embedded_assets PUBLIC ${backend})
    target_compile_features(corv_embedded_assets PUBLIC cxx_std_20)
    target_link_libraries(corv_embedded_assets PUBLIC corv_shell PRIVATE corv_core PkgConfig::CORV_BROTLIDEC)
  endif()
endfunction()

function(corvalendix_embed_assets target input_dir prefix)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "OUTPUT_NAME" "")
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${prefix})
  endif()
  _corvalendix_embed_assets_support()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT_NAME})
  set(blob_bin ${out}/${prefix}_blob.bin)
  set(blob_asm ${out}/${prefix}_blob.S)
  set(table_cpp ${out}/${prefix}_table.cpp)

  # Files are the dependencies; the folders too, since a removed file only changes its folder.
  file(GLOB_RECURSE inputs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${input_dir}/*)
  if(IS_DIRECTORY ${input_dir})
    list(APPEND inputs ${input_dir})
  endif()

  add_custom_command(
    OUTPUT ${blob_bin} ${blob_asm} ${table_cpp}
    COMMAND embed_assets ${input_dir} ${out} ${prefix}
    DEPENDS embed_assets ${inputs}
    COMMENT "Embedding ${input_dir} as ${prefix}"
    VERBATIM)
  # The .S only names the blob; its object must still follow the blob's content.
  set_source_files_properties(${blob_asm} PROPERTIES OBJECT_DEPENDS ${blob_bin})

  add_library(${target} STATIC ${blob_asm} ${table_cpp})
  target_link_libraries(${target} PUBLIC corv_embedded_assets)
endfunction()
