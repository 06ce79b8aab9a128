include(GenerateExportHeader)

# The system's libraries (overview.md's deliverables), in link order. A folder declares its library once
# its first source arrives, so a link may name one that a later folder declares, or that has none yet:
# such a link is left out until the library exists.
set(KVL_LIBRARIES KvlCommon HyIface KvlQtCommon KvlQtAcoustics KvlQtGui KvlPlots Tarn2App Tarn2 KvlSensors)

# kvl_resolve_links(<who> <out-var> <link>...): the links to use now. A declared target, an imported
# target ("Qt6::Core"; CMake itself stops on a missing one), a linker flag ("-lfoo") or a library the
# linker finds ("liquid") is kept; one of KVL_LIBRARIES not declared yet is left out; any other name is
# a misspelling and stops the configure, rather than leaving the target silently without it.
function(kvl_resolve_links who out)
  get_property(_kvl_declared GLOBAL PROPERTY KVL_DECLARED_LIBRARIES)
  set(links)
  foreach(lib ${ARGN})
    if(TARGET ${lib} OR lib MATCHES "::" OR lib MATCHES "^-l")
      list(APPEND links ${lib})
    elseif(lib IN_LIST KVL_LIBRARIES OR lib IN_LIST _kvl_declared)
      continue()
    else()
      find_library(KVL_SYSTEM_LIBRARY_${lib} NAMES ${lib})
      if(KVL_SYSTEM_LIBRARY_${lib})
        list(APPEND links ${lib})
      else()
        message(FATAL_ERROR "${who}: no library \"${lib}\" to link: not one of this project's libraries "
                            "(${KVL_LIBRARIES}), an imported target or a library on this system")
      endif()
    endif()
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()


# kvl_add_library(<name> [QT] [STATIC|MODULE] DIRS <folder>... LINKS <target>...)
# Declares a shared library (STATIC: a static one; MODULE: a plug-in that nothing links, loaded at run time
# from the program's folder and finding the libraries beside it through RPATH $ORIGIN) from every .cpp/.h found in the given folders (relative to the calling
# CMakeLists). Sources are globbed so that new classes need no edit here. A library with no source yet
# declares nothing. Links go through kvl_resolve_links (a misspelt name stops the configure). The project root is
# the include root: sources include "common/ByteStream.h", "hyiface/protocol/...".
function(kvl_add_library name)
  cmake_parse_arguments(ARG "QT;STATIC;MODULE" "" "DIRS;LINKS" ${ARGN})
  # Known from here on, also while it has no source yet.
  set_property(GLOBAL APPEND PROPERTY KVL_DECLARED_LIBRARIES ${name})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.ui$|\\.qrc$")
  set(cpps ${sources})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    return()
  endif()
  if(ARG_STATIC)
    add_library(${name} STATIC ${sources})
  elseif(ARG_MODULE)
    add_library(${name} MODULE ${sources})
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  else()
    add_library(${name} SHARED ${sources})
  endif()
  string(TOLOWER ${name} lower)
  generate_export_header(${name} BASE_NAME ${name} EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    kvl_rerun_moc_on_new_files(${name} "${sources}")
  endif()
  kvl_resolve_links("kvl_add_library(${name})" links ${ARG_LINKS})
  target_link_libraries(${name} PUBLIC ${links})
endfunction()

# With Ninja, the moc step of a target reruns only when a file it scanned before changes: a header that a
# glob picks up after the first build would never be moc'ed. Whenever the globbed list changes, drop the
# step's stamp so that the next build runs it again.
function(kvl_rerun_moc_on_new_files name sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${sources}")
    file(WRITE ${list_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
endfunction()

# kvl_add_qt_tests(FOLDER <dir> LINKS <target>...)
# One Qt Test executable per tst_*.cpp in the folder, each registered with CTest and run through
# tests/run-test.sh, which gives every run its own HOME, XDG folders and temp folder, TZ=UTC and the
# offscreen platform.
function(kvl_add_qt_tests)
  cmake_parse_arguments(ARG "" "FOLDER;TIMEOUT" "LINKS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_FOLDER}/tst_*.cpp)
  if(tests)
    kvl_resolve_links("kvl_add_qt_tests(${ARG_FOLDER})" links ${ARG_LINKS})
  endif()
  foreach(src ${tests})
    get_filename_component(test_name ${src} NAME_WE)
    get_filename_component(folder ${ARG_FOLDER} NAME)
    set(target ${folder}_${test_name})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES AUTOMOC ON OUTPUT_NAME ${target})
    target_link_libraries(${target} PRIVATE Qt6::Test Qt6::Core Qt6::Network)
    target_link_libraries(${target} PRIVATE ${links})
    target_compile_definitions(${target} PRIVATE
      KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KVL_TEST_SUPPORT_DIR="${PROJECT_SOURCE_DIR}/tests/support")
    # A test that binds devices' real ports (below 1024) or broadcasts runs in a network namespace of
    # its own: its source says so with the line "// kvl-test: netns".
    file(STRINGS ${src} netns_marker REGEX "^// kvl-test: netns")
    set(wrapper_args)
    if(netns_marker)
      set(wrapper_args --netns)
    endif()
    add_test(NAME ${target} COMMAND ${PROJECT_SOURCE_DIR}/tests/run-test.sh ${wrapper_args} $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endforeach()
endfunction()
