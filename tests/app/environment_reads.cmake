# The shipped program takes everything it needs from what was compiled in: none of its
# own code asks for an environment variable. NM: the nm tool; SHIPPED: the program's own
# archives and objects, none of which may name a reader of the environment; PROBED: the
# test builds' origin object, which reads one, to show the check would see a reader.
set(_readers "getenv|secure_getenv|environ|__environ|__libc_secure_getenv")
function(readers_in out)
  set(_found "")
  foreach(file IN LISTS ARGN)
    execute_process(COMMAND ${NM} --undefined-only --no-sort ${file}
                    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _code ERROR_QUIET)
    if(NOT _code EQUAL 0)
      message(FATAL_ERROR "${NM} cannot read ${file}")
    endif()
    string(REGEX MATCHALL "[ \t]U (${_readers})(@[^\n]*)?\n" _hits "${_symbols}")
    if(_hits)
      list(APPEND _found "${file}: ${_hits}")
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

readers_in(_shipped ${SHIPPED})
if(_shipped)
  message(FATAL_ERROR "the shipped program's own code reads the environment:\n${_shipped}")
endif()
readers_in(_probed ${PROBED})
if(NOT _probed)
  message(FATAL_ERROR "no environment reader seen in ${PROBED}, which has one: the check sees nothing")
endif()
