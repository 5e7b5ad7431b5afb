# The libraries of the stack, as imported targets. Each platform layer links
# the ones it wraps; the system's modules link platform layers only.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
if(VNX_TESTS)
  find_package(GTest REQUIRED)
endif()
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS url)
find_package(SQLiteCpp REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(XCRYPT REQUIRED IMPORTED_TARGET libxcrypt)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

find_library(CMARK_GFM_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions REQUIRED)
find_library(HPDF_LIBRARY NAMES hpdf REQUIRED)
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)

add_library(vnx_dep_cmark INTERFACE)
target_link_libraries(vnx_dep_cmark INTERFACE PkgConfig::CMARK_GFM ${CMARK_GFM_EXTENSIONS_LIBRARY})

add_library(vnx_dep_hpdf INTERFACE)
target_include_directories(vnx_dep_hpdf INTERFACE ${HPDF_INCLUDE_DIR})
target_link_libraries(vnx_dep_hpdf INTERFACE ${HPDF_LIBRARY})
