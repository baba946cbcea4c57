# The program's reverse-domain id on the desktop: the company domain's labels
# in reverse order, then "DoDevovu" ("larkvee.example" gives
# "example.larkvee.DoDevovu"). It names the desktop entry and the AppStream
# file, and the window asks the browser for it as its window class, so a
# rebrand renames all three at once.

# Sets out_var to the id for domain. Each label keeps to what D-Bus allows
# in a name, which desktop ids follow: letters, digits and "_", no digit
# first.
function(dodevovu_app_id out_var domain)
  string(STRIP "${domain}" domain)
  string(TOLOWER "${domain}" domain)
  string(REGEX REPLACE "\\.+$" "" domain "${domain}")
  if(domain STREQUAL "")
    message(FATAL_ERROR "DODEVOVU_COMPANY_DOMAIN is empty: the desktop id is made from it")
  endif()
  string(REPLACE "." ";" labels "${domain}")
  list(REVERSE labels)
  set(id "")
  foreach(label IN LISTS labels)
    string(REGEX REPLACE "[^a-z0-9_]" "_" label "${label}")
    if(label MATCHES "^[0-9]")
      string(PREPEND label "_")
    endif()
    if(NOT label STREQUAL "")
      string(APPEND id "${label}.")
    endif()
  endforeach()
  set(${out_var} "${id}DoDevovu" PARENT_SCOPE)
endfunction()
