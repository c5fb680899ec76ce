# Reading an export list: used by the configure (the linker's version
# scripts) and by the export checks in script mode.

# The names of a list file, or of every *.txt list of a folder (one file per
# family of exports, so families are added independently); with a third
# argument, the list files read.
function(cvn_listed_names list out)
  set(files_out ${ARGV2})
  if(IS_DIRECTORY ${list})
    file(GLOB list_files ${list}/*.txt)
  else()
    set(list_files ${list})
  endif()
  set(names "")
  foreach(f IN LISTS list_files)
    file(STRINGS ${f} part REGEX "^[^#]")
    foreach(l IN LISTS part)
      string(STRIP "${l}" l)
      if(l)
        list(APPEND names "${l}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
  if(files_out)
    set(${files_out} ${list_files} PARENT_SCOPE)
  endif()
endfunction()
