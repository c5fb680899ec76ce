# cvn_test_properties_text(<out> <skip> <name;value;...>): the text of
# set_tests_properties' pairs (" NAME [==[value]==]" each) for a CTest file
# written by hand, leaving out the properties named in <skip>. Shared by the
# suite entries (CvnTestSuitesAdd.cmake) and the whole-program entries
# (CvnTestSuites.cmake).
function(cvn_test_properties_text out skip)
  set(props "")
  set(properties ${ARGN})
  list(LENGTH properties n_props)
  if(n_props GREATER 0)
    math(EXPR last "${n_props} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET properties ${i} name)
      list(GET properties ${j} value)
      if(NOT name IN_LIST skip)
        string(APPEND props " ${name} [==[${value}]==]")
      endif()
    endforeach()
  endif()
  set(${out} "${props}" PARENT_SCOPE)
endfunction()
