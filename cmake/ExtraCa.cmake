# Which extra certificate authority a build trusts besides the system store.
#
# "auto" (the default) trusts the local service double's authority only when the build
# talks to the double itself; a build for any other service adds no authority unless one
# is named. An explicit path, or an empty value for none, is taken as given.
set(QUORLEN_DOUBLE_SERVICE_BASE "https://127.0.0.1:47443")

function(quorlen_extra_ca_file service_base requested double_ca out_var)
  if(requested STREQUAL "auto")
    if(service_base STREQUAL QUORLEN_DOUBLE_SERVICE_BASE)
      set(chosen "${double_ca}")
    else()
      set(chosen "")
    endif()
  else()
    set(chosen "${requested}")
  endif()
  set(${out_var} "${chosen}" PARENT_SCOPE)
endfunction()
