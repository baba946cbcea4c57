# The desktop id made from a company domain, for domains of each kind.
#   cmake -P app_id_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/app_id.cmake)

set(cases
  "larkvee.example=example.larkvee.DoDevovu"
  " Larkvee.Example. =example.larkvee.DoDevovu"
  "localhost=localhost.DoDevovu"
  "my-company.co.uk=uk.co.my_company.DoDevovu"
  "1st.example=example._1st.DoDevovu"
  "a..b=b.a.DoDevovu")
set(failed FALSE)
foreach(case IN LISTS cases)
  string(FIND "${case}" "=" eq REVERSE)
  string(SUBSTRING "${case}" 0 ${eq} domain)
  math(EXPR rest "${eq} + 1")
  string(SUBSTRING "${case}" ${rest} -1 expected)
  dodevovu_app_id(id "${domain}")
  if(NOT id STREQUAL expected)
    message(SEND_ERROR "domain \"${domain}\": got ${id}, expected ${expected}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the desktop id is wrong for some domains")
endif()
