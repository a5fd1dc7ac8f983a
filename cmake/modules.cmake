# velquin_module(<folder> [SOURCES <extra files...>] [SUBDIRS <subfolders...>]
#                [LINKS <velquin modules...>])
# One static library per module folder of src/, named velquin_<folder> (a
# "/" becomes "_"), built from the folder's own .cpp files (and those of the
# named subfolders). LINKS are the modules below it whose code it calls: the
# links follow the layers (see tests/layers/check_layers.py, which holds the
# allowed include edges). System libraries are linked PRIVATE by the module
# that wraps them.
function(velquin_module folder)
  cmake_parse_arguments(VM "" "" "SOURCES;SUBDIRS;LINKS" ${ARGN})
  string(REPLACE "/" "_" name "velquin_${folder}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(sub ${VM_SUBDIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/${sub}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  # A folder of headers only (interfaces that a platform layer implements)
  # is an INTERFACE target: it passes on its links and nothing else.
  set(scope PUBLIC)
  if(srcs OR VM_SOURCES)
    add_library(${name} STATIC ${srcs} ${VM_SOURCES})
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} ${scope} Threads::Threads)
  foreach(m ${VM_LINKS})
    string(REPLACE "/" "_" dep "velquin_${m}")
    target_link_libraries(${name} ${scope} ${dep})
  endforeach()
  if(VELQUIN_WERROR AND scope STREQUAL "PUBLIC")
    target_compile_options(${name} PRIVATE -Werror)
  endif()
endfunction()
