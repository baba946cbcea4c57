# The release, as the newest entry of the Debian changelog names it: its
# version must be this project's, so that no version goes out without an
# entry of its own. Sets DODEVOVU_DEB_VERSION ("1.0.0-1") and
# DODEVOVU_RELEASE_DATE ("2026-12-16"), the date of the man page and of the
# AppStream release.

set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} changelog_lines)
list(GET changelog_lines 0 first_line)
if(NOT first_line MATCHES "^do-devovu \\(([^)]+)\\) ")
  message(FATAL_ERROR "${changelog}: the first line isn't an entry's heading: ${first_line}")
endif()
set(DODEVOVU_DEB_VERSION ${CMAKE_MATCH_1})
if(NOT DODEVOVU_DEB_VERSION MATCHES "^${PROJECT_VERSION}-[0-9]+$")
  message(FATAL_ERROR "${changelog}: the newest entry is for ${DODEVOVU_DEB_VERSION}, not ${PROJECT_VERSION}: "
                      "add an entry for this version")
endif()
string(REGEX REPLACE "^.*-" "" DODEVOVU_DEB_RELEASE ${DODEVOVU_DEB_VERSION})

# The entry's trailer: " -- Name <address>  Wed, 16 Dec 2026 01:40:45 +0000".
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(month_name ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    break()
  endif()
endforeach()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${month_name}" month)
if(NOT DEFINED year OR month LESS 0)
  message(FATAL_ERROR "${changelog}: the newest entry has no trailer with its date")
endif()
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
if(month LESS 10)
  set(month 0${month})
endif()
if(day LESS 10)
  set(day 0${day})
endif()
set(DODEVOVU_RELEASE_DATE ${year}-${month}-${day})
