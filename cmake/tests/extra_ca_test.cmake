# Run with `cmake -P`: the extra authority each combination of settings gives.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../ExtraCa.cmake)

set(double_ca "/build/certs/ca.pem")
set(cases
  "https://127.0.0.1:47443|auto|${double_ca}"
  "https://service.example|auto|"
  "https://127.0.0.1:47444|auto|"
  "https://127.0.0.1:47443/|auto|"
  "https://service.example|/etc/corp-ca.pem|/etc/corp-ca.pem"
  "https://127.0.0.1:47443||"
  "https://127.0.0.1:47443|/etc/corp-ca.pem|/etc/corp-ca.pem")
set(failures 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields count)
  list(GET fields 0 base)
  list(GET fields 1 requested)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  quorlen_extra_ca_file("${base}" "${requested}" "${double_ca}" got)
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "${base} with \"${requested}\": got \"${got}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
