# Knowledge objects, canvas documents and canvas media: sources of quorlen_workspace, their
# tests, the benchmark and (with QUORLEN_FUZZ) the fuzz targets.
include(${CMAKE_CURRENT_LIST_DIR}/blake3.cmake)

# The object file format on its own (no disk layout, no commands): what the format tests,
# the fuzz targets and the benchmark build from, together with the shared codec, error and
# identifier sources it rests on.
set(QUORLEN_OBJECT_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blake3_digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_json_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_payload.cpp)
set(QUORLEN_OBJECT_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cbor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uuid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp)
set(QUORLEN_OBJECT_FORMAT_LIBS quorlen_blake3 quorlen_text nlohmann_json::nlohmann_json OpenSSL::Crypto)

target_sources(quorlen_workspace PRIVATE
  ${QUORLEN_OBJECT_FORMAT_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/canvas_media_headers.cpp)
target_link_libraries(quorlen_workspace PUBLIC quorlen_blake3)

option(QUORLEN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(QUORLEN_BUILD_TESTS AND NOT QUORLEN_FUZZ)
  # Built from sources so the format can be tested while the rest of the library changes.
  add_executable(object_format_tests
    tests/object_hash_test.cpp
    tests/object_cbor_test.cpp
    tests/object_format_test.cpp
    tests/object_fuzz_regression_test.cpp
    ${QUORLEN_OBJECT_FORMAT_SOURCES}
    ${QUORLEN_OBJECT_SHARED_SOURCES})
  target_include_directories(object_format_tests PRIVATE ${CMAKE_SOURCE_DIR}/native)
  target_link_libraries(object_format_tests PRIVATE ${QUORLEN_OBJECT_FORMAT_LIBS} quorlen_warnings GTest::gtest_main)
  target_compile_definitions(object_format_tests PRIVATE
    QUORLEN_OBJECT_FUZZ_REGRESSIONS="${CMAKE_CURRENT_LIST_DIR}/fuzz/regressions")
  gtest_discover_tests(object_format_tests DISCOVERY_TIMEOUT 30)
endif()
