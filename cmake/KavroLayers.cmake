# The engine's libraries from cmake/layers.txt: one static library per line,
# linked as the line says, each with its link test. Needs the kavro_flags and
# kavro_deps interface targets.

# One static library per line of cmake/layers.txt, from the sources in that
# folder (not its sub-folders), linked with exactly the direct dependencies
# the line names; each gets a link test (kavro_link_test_<name>): the library
# whole and what it links, in an empty program, so a call into a library it
# does not depend on fails the link.
function(kavro_libraries layer_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layer_file})
  file(STRINGS ${layer_file} lines REGEX "^lib ")
  foreach(line ${lines})
    string(REGEX REPLACE "#.*$" "" line "${line}")
    separate_arguments(words UNIX_COMMAND "${line}")
    list(POP_FRONT words _ folder)
    kavro_library_name(${folder} name)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
    if(NOT srcs)
      set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC kavro_flags kavro_deps)
    foreach(dep ${words})
      kavro_library_name(${dep} dep_name)
      if(NOT TARGET ${dep_name})
        message(FATAL_ERROR "${layer_file}: ${folder} depends on ${dep}, listed after it or not at all")
      endif()
      target_link_libraries(${name} PUBLIC ${dep_name})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KAVRO_COMPONENTS ${name})
    add_executable(kavro_link_test_${name} ${CMAKE_SOURCE_DIR}/cmake/empty_main.cpp)
    target_link_libraries(kavro_link_test_${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    target_link_options(kavro_link_test_${name} PRIVATE -Wl,--no-undefined)
    set_property(GLOBAL APPEND PROPERTY KAVRO_LINK_TESTS kavro_link_test_${name})
  endforeach()
endfunction()

# The target name of a library folder: kavro_ and the path with "_" for "/".
function(kavro_library_name folder out)
  string(REPLACE "/" "_" n ${folder})
  set(${out} kavro_${n} PARENT_SCOPE)
endfunction()
