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
  ${CMAKE_CURRENT_LIST_DIR}/object_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validated_sections.cpp)
set(QUORLEN_OBJECT_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cbor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uuid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safe_file.cpp)
set(QUORLEN_OBJECT_FORMAT_LIBS quorlen_blake3 quorlen_text quorlen_records nlohmann_json::nlohmann_json
  OpenSSL::Crypto)

target_sources(quorlen_workspace PRIVATE
  ${QUORLEN_OBJECT_FORMAT_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/object_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_write_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_workspace_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_media_headers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_media.cpp)
target_link_libraries(quorlen_workspace PUBLIC quorlen_blake3)

option(QUORLEN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(QUORLEN_BUILD_TESTS AND NOT QUORLEN_FUZZ)
  # Built from sources so the format can be tested while the rest of the library changes.
  add_executable(object_format_tests
    tests/object_hash_test.cpp
    tests/object_cbor_test.cpp
    tests/object_format_test.cpp
    tests/object_fuzz_regression_test.cpp
    tests/object_json_shape_test.cpp
    ${QUORLEN_OBJECT_FORMAT_SOURCES}
    ${QUORLEN_OBJECT_SHARED_SOURCES})
  target_include_directories(object_format_tests PRIVATE ${CMAKE_SOURCE_DIR}/native)
  target_link_libraries(object_format_tests PRIVATE ${QUORLEN_OBJECT_FORMAT_LIBS} quorlen_warnings GTest::gtest_main)
  target_compile_definitions(object_format_tests PRIVATE
    QUORLEN_OBJECT_FUZZ_REGRESSIONS="${CMAKE_CURRENT_LIST_DIR}/fuzz/regressions")
  gtest_discover_tests(object_format_tests DISCOVERY_TIMEOUT 30)
endif()

if(QUORLEN_BUILD_TESTS AND NOT QUORLEN_FUZZ)
  # The object, canvas document and canvas media commands through the real dispatcher.
  add_executable(object_command_tests
    tests/object_commands_test.cpp
    tests/canvas_document_test.cpp
    tests/canvas_media_test.cpp)
  target_link_libraries(object_command_tests PRIVATE quorlen_workspace GTest::gtest_main)
  gtest_discover_tests(object_command_tests DISCOVERY_TIMEOUT 30)
endif()

if(QUORLEN_FUZZ)
  # libFuzzer targets; configure with clang (see native/fuzz/run.sh).
  foreach(target object_reader cbor_reader)
    add_executable(fuzz_${target}
      fuzz/${target}_fuzz.cpp
      ${QUORLEN_OBJECT_FORMAT_SOURCES}
      ${QUORLEN_OBJECT_SHARED_SOURCES})
    target_include_directories(fuzz_${target} PRIVATE ${CMAKE_SOURCE_DIR}/native)
    target_compile_options(fuzz_${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${target} PRIVATE ${QUORLEN_OBJECT_FORMAT_LIBS})
  endforeach()
endif()

if(QUORLEN_BUILD_TESTS AND NOT QUORLEN_FUZZ)
  # Not a test: run by hand, figures go to the performance notes.
  find_package(benchmark REQUIRED)
  add_executable(bench_objects
    bench/object_bench.cpp
    ${QUORLEN_OBJECT_FORMAT_SOURCES}
    ${QUORLEN_OBJECT_SHARED_SOURCES})
  target_include_directories(bench_objects PRIVATE ${CMAKE_SOURCE_DIR}/native)
  target_link_libraries(bench_objects PRIVATE ${QUORLEN_OBJECT_FORMAT_LIBS} benchmark::benchmark)
endif()
