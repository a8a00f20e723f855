# Unity builds: a target's files are compiled a few at a time as one unit, so the headers
# and templates they share are read and instantiated once per group instead of once per
# file. That halves a build from scratch; an edit recompiles its whole group, which is why
# -DYORUKANA_UNITY=OFF is there for a long edit-and-rebuild session.
#
# The groups follow the folders (src/store's files together, src/mail's together, …), in
# runs of at most YORUKANA_UNITY_SIZE files in name order, so a file added later joins its
# folder's groups without a line here. Files of one group share one translation unit: two
# of them defining the same name in an anonymous namespace or as a file-static function
# stop the compile with a redefinition error naming both. Give such helpers distinct names;
# where that cannot be done yet, set SKIP_UNITY_BUILD_INCLUSION on the file beside its
# target, with a comment saying why.
option(YORUKANA_UNITY "Compile each folder's files a few at a time as one unit" ON)
set(YORUKANA_UNITY_SIZE 8 CACHE STRING "At most this many files of one folder form one unit")

# yorukana_unity(TARGET): groups TARGET's .cpp files by folder into units.
function(yorukana_unity target)
  if(NOT YORUKANA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(absolute)
  foreach(f IN LISTS sources)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${source_dir}")
    list(APPEND absolute "${f}")
  endforeach()
  list(SORT absolute)
  foreach(f IN LISTS absolute)
    get_filename_component(folder "${f}" DIRECTORY)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR run "${count_${key}} / ${YORUKANA_UNITY_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_property(SOURCE "${f}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${key}_${run}")
  endforeach()
endfunction()
