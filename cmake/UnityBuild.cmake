# Unity builds for CI: with -DCMAKE_UNITY_BUILD=ON each target compiles its
# sources in batches of CMAKE_UNITY_BUILD_BATCH_SIZE files, one compiler run
# per batch. Most of a file's compile time is parsing the standard library,
# so a batch costs little more than its largest file; developers keep one
# file per compile unless they ask for this.
#
# The files listed in unity-build-skip.txt define file-local names (in
# anonymous namespaces or static) that another file of their target defines
# too: in one batch the two would clash, so they compile on their own.
# A file that clashes after a change joins the list (or renames its name).
# GCC warns of a class whose member's type has internal linkage when the
# class is defined in a header, where each includer would get its own type;
# in a batch every source is an included file, so it would warn of classes
# that sources keep to themselves.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

set(PLEXORA_UNITY_SKIP_FILE ${CMAKE_CURRENT_LIST_DIR}/unity-build-skip.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PLEXORA_UNITY_SKIP_FILE})

# Marks the listed files of the given source directories (those that made
# targets) as kept out of the batches.
function(plexora_unity_skips)
  file(STRINGS ${PLEXORA_UNITY_SKIP_FILE} entries REGEX "^[^#]")
  set(files)
  foreach(entry IN LISTS entries)
    list(APPEND files ${PROJECT_SOURCE_DIR}/${entry})
  endforeach()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
