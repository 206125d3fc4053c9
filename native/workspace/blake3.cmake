# BLAKE3 from the reference C sources that the system's blake3 source package installs.
# The sources stay where the package put them; only the version folder is found here.
file(GLOB QUORLEN_BLAKE3_DIRS LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT QUORLEN_BLAKE3_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET QUORLEN_BLAKE3_DIRS 0 QUORLEN_BLAKE3_DIR)
if(NOT QUORLEN_BLAKE3_DIR OR NOT EXISTS "${QUORLEN_BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found under /usr/share/cargo/registry (install librust-blake3-dev)")
endif()
message(STATUS "BLAKE3 sources: ${QUORLEN_BLAKE3_DIR}")

set(QUORLEN_BLAKE3_SOURCES
  ${QUORLEN_BLAKE3_DIR}/blake3.c
  ${QUORLEN_BLAKE3_DIR}/blake3_dispatch.c
  ${QUORLEN_BLAKE3_DIR}/blake3_portable.c)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # The SIMD paths are chosen at run time by CPU feature detection, so each file is
  # compiled for its own instruction set while the rest stays baseline x86-64.
  list(APPEND QUORLEN_BLAKE3_SOURCES
    ${QUORLEN_BLAKE3_DIR}/blake3_sse2.c
    ${QUORLEN_BLAKE3_DIR}/blake3_sse41.c
    ${QUORLEN_BLAKE3_DIR}/blake3_avx2.c
    ${QUORLEN_BLAKE3_DIR}/blake3_avx512.c)
  set_source_files_properties(${QUORLEN_BLAKE3_DIR}/blake3_sse2.c PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(${QUORLEN_BLAKE3_DIR}/blake3_sse41.c PROPERTIES COMPILE_OPTIONS "-msse4.1")
  set_source_files_properties(${QUORLEN_BLAKE3_DIR}/blake3_avx2.c PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${QUORLEN_BLAKE3_DIR}/blake3_avx512.c PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512vl")
  set(QUORLEN_BLAKE3_DEFINITIONS)
else()
  set(QUORLEN_BLAKE3_DEFINITIONS BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()

add_library(quorlen_blake3 STATIC ${QUORLEN_BLAKE3_SOURCES})
target_include_directories(quorlen_blake3 SYSTEM PUBLIC ${QUORLEN_BLAKE3_DIR})
target_compile_definitions(quorlen_blake3 PRIVATE ${QUORLEN_BLAKE3_DEFINITIONS})
set_target_properties(quorlen_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
