# cmake -DMODE=install|package -DBUILD=<build folder> -DCOMPONENT=<install component>
#       -DOUT=<folder> [-DCPACK=<cpack>] -P stage.cmake
# Lays the component out afresh in OUT: installed with the prefix /usr and OUT as
# DESTDIR, or packaged by cpack as the Debian package, whose file lands in OUT.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
if(MODE STREQUAL "install")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${OUT}"
            ${CMAKE_COMMAND} --install "${BUILD}" --component "${COMPONENT}" --prefix /usr
    COMMAND_ERROR_IS_FATAL ANY)
elseif(MODE STREQUAL "package")
  execute_process(
    COMMAND ${CPACK} -G DEB --config "${BUILD}/CPackConfig.cmake" -B "${OUT}"
            -D "CPACK_INSTALL_CMAKE_PROJECTS=${BUILD};quorvel;${COMPONENT};/"
    COMMAND_ERROR_IS_FATAL ANY)
else()
  message(FATAL_ERROR "MODE must be install or package, not '${MODE}'")
endif()
