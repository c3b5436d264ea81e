# SPDX-License-Identifier: Apache-2.0
# cmake -DLAYER=... -DMAY_INCLUDE="folder..." -DPORT_HEADERS="name.h..."
#       -DPARTS_HEADERS="name.h..." -DSOURCE_DIR=src -DINCLUDES_FILE=... -DCOMPILER=...
#       -DSTD_FLAG=... -DWORK_DIR=...
#       [-DREFUSED_ONLY="folder/name.h..."] -P check_layer.cmake
# Preprocesses one probe per header of SOURCE_DIR with LAYER's include path: the headers of the
# folders in MAY_INCLUDE must all be found (one probe with all of them), every other header
# must be refused as not found (a probe each). With REFUSED_ONLY, only the headers named are
# probed, and each must be refused. Lists every mismatch, then fails.
cmake_minimum_required(VERSION 3.25)
include(${INCLUDES_FILE})
string(REPLACE " " ";" may_include "${MAY_INCLUDE}")
string(REPLACE " " ";" port_headers "${PORT_HEADERS}")
string(REPLACE " " ";" parts_headers "${PARTS_HEADERS}")
set(flags ${STD_FLAG})
foreach(dir IN LISTS layer_includes_${LAYER})
  list(APPEND flags -I${dir})
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Every header of src/, sorted into the ones LAYER may reach and the ones it must not.
set(allowed "")
set(refused "")
set(units_seen "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${folder} ${SOURCE_DIR}/${folder}/*.h)
  foreach(header ${headers})
    set(unit ${folder})
    if(folder STREQUAL "link" AND header IN_LIST port_headers)
      set(unit port)
    elseif(folder STREQUAL "system" AND header IN_LIST parts_headers)
      set(unit parts)
    endif()
    list(APPEND units_seen ${unit})
    if(unit IN_LIST may_include)
      list(APPEND allowed ${folder}/${header})
    else()
      list(APPEND refused ${folder}/${header})
    endif()
  endforeach()
endforeach()

if(REFUSED_ONLY)
  set(allowed "")
  string(REPLACE " " ";" refused "${REFUSED_ONLY}")
  set(may_include "")
endif()

set(problems "")
foreach(unit ${may_include})
  if(NOT unit IN_LIST units_seen)
    list(APPEND problems "the row names \"${unit}\", which has no header in src/")
  endif()
endforeach()

function(preprocess probe_name text result_var output_var)
  file(WRITE ${WORK_DIR}/${probe_name}.cpp "${text}")
  execute_process(COMMAND ${COMPILER} ${flags} -E -o /dev/null ${WORK_DIR}/${probe_name}.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# What it may include, all together.
if(NOT REFUSED_ONLY)
  set(text "")
  foreach(header ${allowed})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  preprocess(allowed "${text}" result output)
  if(NOT result EQUAL 0)
    list(APPEND problems "what ${LAYER} may include does not compile with its include path:\n${output}")
  endif()
endif()

# Everything else, one by one: each must be a header not found, not any other error.
set(index 0)
foreach(header ${refused})
  math(EXPR index "${index} + 1")
  preprocess(refused_${index} "#include \"${header}\"\n" result output)
  string(FIND "${output}" "${header}" named)
  if(result EQUAL 0)
    list(APPEND problems "${LAYER} can include ${header}, which its layer must not reach")
  elseif(named EQUAL -1 OR NOT output MATCHES "No such file|file not found")
    list(APPEND problems "${header} in ${LAYER} fails for another reason than not found:\n${output}")
  endif()
endforeach()

list(LENGTH allowed allowed_count)
list(LENGTH refused refused_count)
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${LAYER}: ${allowed_count} headers found, ${refused_count} refused")
