# Fills the desktop entry's Comment with the window's introduction, in
# English and in every language of the window's dictionaries, so that the
# menu speaks the languages the window speaks.
#
#   cmake -DLANG_DIR=frontend/lang -DTUNNEL_DOMAIN=<bare domain>
#         -DDESKTOP_IN=… -DDESKTOP_OUT=… -P fill_translations.cmake
cmake_minimum_required(VERSION 3.25)

# The introduction's key in the dictionaries, which is its English text; the
# window puts the public tunnel's domain in place of {1}.
set(intro_key "Give a website on this computer a public https:// link on {1} — to show a client, test on your phone or receive webhooks. Free, no account, no router settings.")

foreach(var LANG_DIR TUNNEL_DOMAIN DESKTOP_IN DESKTOP_OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "fill_translations.cmake needs -D${var}=…")
  endif()
endforeach()

# A desktop entry's value is one line: line breaks, tabs and backslashes
# go in as the escapes desktop entries use.
function(desktop_value out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "{1}" "${TUNNEL_DOMAIN}" english "${intro_key}")
desktop_value(DESKTOP_COMMENT "${english}")

file(GLOB dictionaries "${LANG_DIR}/*.json")
list(SORT dictionaries)
if(NOT dictionaries)
  message(FATAL_ERROR "no dictionaries in ${LANG_DIR}")
endif()
# A string, not a list: a translation may hold a semicolon.
set(DESKTOP_COMMENTS "")
foreach(dictionary IN LISTS dictionaries)
  get_filename_component(lang "${dictionary}" NAME_WE)
  if(NOT lang MATCHES "^[a-z][a-z][a-z]?(_[A-Z][A-Z])?$")
    message(FATAL_ERROR "${dictionary}: its name isn't a language code")
  endif()
  file(READ "${dictionary}" json)
  string(JSON text ERROR_VARIABLE error GET "${json}" "${intro_key}")
  if(error OR text STREQUAL "")
    message(FATAL_ERROR "${dictionary} doesn't translate the window's introduction (${error})")
  endif()
  string(REPLACE "{1}" "${TUNNEL_DOMAIN}" text "${text}")
  if(NOT DESKTOP_COMMENTS STREQUAL "")
    string(APPEND DESKTOP_COMMENTS "\n")
  endif()
  desktop_value(value "${text}")
  string(APPEND DESKTOP_COMMENTS "Comment[${lang}]=${value}")
endforeach()

configure_file("${DESKTOP_IN}" "${DESKTOP_OUT}" @ONLY)
