# cmake -DKVL_TARGETS=<KvlTargets.cmake> -DWORK=<dir> -P link-check.cmake
# Configures tests/cmake/links with several LINKS lists: a library of the system that no folder has
# declared yet, an imported target, a linker flag and a library on this system are accepted; a misspelt
# name stops the configure and names itself.
set(fixture ${CMAKE_CURRENT_LIST_DIR}/links)
# name|links (comma-separated)
set(cases "accepted|KvlCommon,KvlQtGui,KvlSensors,m,-lm" "misspelt|KvlCommon,KvlQtComon"
          "missing imported target|Qt6::NoSuchModule")
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} name)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${case}" ${from} -1 links)
  string(REPLACE "," "\\;" links_arg "${links}")
  string(MAKE_C_IDENTIFIER "${name}" dir)
  file(REMOVE_RECURSE ${WORK}/${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${fixture} -B ${WORK}/${dir} -DKVL_TARGETS=${KVL_TARGETS}
                          "-DPROBE_LINKS=${links_arg}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(name STREQUAL "accepted")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: configure failed:\n${err}")
    endif()
  elseif(name STREQUAL "misspelt")
    if(rc EQUAL 0 OR NOT err MATCHES "no library \"KvlQtComon\" to link")
      message(FATAL_ERROR "${name}: expected the configure to stop on KvlQtComon (rc ${rc}):\n${err}")
    endif()
  else()
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: expected the configure to stop")
    endif()
  endif()
  message(STATUS "${name}: as expected")
endforeach()
