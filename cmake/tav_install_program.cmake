# tav_install_program(TARGET DESTINATION [RPATH rpath])
# Installs a program that the build tree also runs. Installed with
# install(TARGETS), the build tree's program would get a RUNPATH padded with a
# trailing ":" (CMake's room for rewriting it at install time), and an empty
# entry is the working directory: whatever library lies there would be loaded,
# also into a program that root runs from a directory another user writes. So
# the build tree's program is never installed: a second link of its objects,
# made for the place it is installed to (its RUNPATH is RPATH, or none), is.
function(tav_install_program target destination)
  cmake_parse_arguments(P "" "RPATH" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set(language C)
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$")
      set(language CXX)
    endif()
  endforeach()
  set(copy ${target}_installed)
  add_executable(${copy} $<TARGET_OBJECTS:${target}>)
  target_link_libraries(${copy} PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
  set_target_properties(${copy} PROPERTIES
    OUTPUT_NAME ${target}
    LINKER_LANGUAGE ${language}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed/${destination}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${P_RPATH}")
  install(TARGETS ${copy} RUNTIME DESTINATION ${destination})
endfunction()
