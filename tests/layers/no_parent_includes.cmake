# SPDX-License-Identifier: Apache-2.0
# cmake -DSOURCE_DIR=src -P no_parent_includes.cmake
# Fails for any #include in src/ that names a parent folder: such a path is found beside the
# including file, past the include path that keeps each layer to what it links.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(problems "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    list(APPEND problems "src/${name}: ${line}")
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "includes that leave their folder:\n${text}")
endif()
