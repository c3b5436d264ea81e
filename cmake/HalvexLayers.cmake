# SPDX-License-Identifier: Apache-2.0
# Layers that the compiler enforces. Every #include of the project is written from the src/ root
# ("jobfile/job_file.h"), so with src/ itself on the include path any target could include any
# folder and a wrong-way include would build. No target has src/ on its path. Instead each
# library has a folder of its own in the build tree, include/<target>/<folder>/, holding a
# symbolic link to each header it owns, and that folder is on the library's PUBLIC include path.
# A target thus sees its own headers and those of the libraries it links (PUBLIC links pass them
# on, PRIVATE ones do not), and nothing else: an include of a layer it does not link fails to
# compile with "No such file". tests/layers checks the whole graph.

# halvex_layer_headers(TARGET FOLDER [HEADERS name.h...] [EXCEPT name.h...])
# TARGET owns the headers of src/FOLDER: all of its *.h, or only the HEADERS named, less EXCEPT.
function(halvex_layer_headers target folder)
  cmake_parse_arguments(ARG "" "" "HEADERS;EXCEPT" ${ARGN})
  set(source_dir ${PROJECT_SOURCE_DIR}/src/${folder})
  if(ARG_HEADERS)
    set(headers ${ARG_HEADERS})
  else()
    # Looked at again by every build, so a new header is seen without a manual reconfigure.
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*.h)
  endif()
  if(ARG_EXCEPT)
    list(REMOVE_ITEM headers ${ARG_EXCEPT})
  endif()

  set(include_dir ${CMAKE_BINARY_DIR}/include/${target})
  # Made afresh at each configure: a header that moved to another layer leaves no link behind.
  file(REMOVE_RECURSE ${include_dir})
  file(MAKE_DIRECTORY ${include_dir}/${folder})
  foreach(header ${headers})
    if(NOT EXISTS ${source_dir}/${header})
      message(FATAL_ERROR "halvex_layer_headers(${target}): src/${folder}/${header} does not exist")
    endif()
    file(CREATE_LINK ${source_dir}/${header} ${include_dir}/${folder}/${header} SYMBOLIC)
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${include_dir})
  else()
    target_include_directories(${target} PUBLIC ${include_dir})
  endif()
endfunction()
