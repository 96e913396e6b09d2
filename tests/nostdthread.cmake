# Background work goes through core/tasks (thread pools, the result back on
# the owner's thread): fails when a source outside the tests and the
# benchmarks makes a thread of its own (std::thread, std::jthread,
# std::async, pthread_create), naming each such line.
#   cmake -DSOURCE_DIR=/path/to/checkout -P tests/nostdthread.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(skipped_folders tests bench)
set(skipped_files)

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(files)
foreach(e IN LISTS entries)
  # Build folders (a CMake cache inside) and hidden ones are not sources.
  if(IS_DIRECTORY ${SOURCE_DIR}/${e} AND NOT e MATCHES "^\\." AND NOT e IN_LIST skipped_folders
     AND NOT EXISTS ${SOURCE_DIR}/${e}/CMakeCache.txt)
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${e}/*.h ${SOURCE_DIR}/${e}/*.hpp
         ${SOURCE_DIR}/${e}/*.cpp ${SOURCE_DIR}/${e}/*.cc ${SOURCE_DIR}/${e}/*.c)
    list(APPEND files ${found})
  endif()
endforeach()

set(pattern "std::j?thread|std::async|pthread_create")
set(found)
set(checked 0)
foreach(file IN LISTS files)
  if(file IN_LIST skipped_files)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(READ ${SOURCE_DIR}/${file} text)
  if(NOT text MATCHES "${pattern}")
    continue()
  endif()
  # Line by line, with its number. In a list a semicolon ends an item and
  # square brackets hold what is between them together: shown as , ( ).
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${pattern}")
      string(STRIP "${line}" line)
      list(APPEND found "${file}:${number}: ${line}")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " named)
  message(FATAL_ERROR "threads of their own (use tasks/backgroundtask.h):\n  ${named}")
endif()
message(STATUS "${checked} sources, no thread of their own")
