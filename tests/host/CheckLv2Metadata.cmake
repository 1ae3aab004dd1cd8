# cmake -DLV2INFO=<lv2info> -DBUNDLE=<dir of KX-3.lv2> -DURI=<plugin URI>
#       -DEMAIL=<author e-mail IRI> -DHOMEPAGE=<author homepage> -P CheckLv2Metadata.cmake
#
# Reads the built LV2 bundle the way an LV2 host does (through lilv) and fails when the author's
# e-mail or homepage is not the vendor's, or when any file URL outside the bundle shows up: an
# empty or scheme-less IRI in the metadata resolves against the bundle's own files, and hosts
# then show the path of dsp.ttl as the vendor's address.

if(NOT LV2INFO)
    message(FATAL_ERROR "lv2info was not found when the tests were configured; install lilv-utils "
                        "(it is listed in scripts/packages.txt) and configure again")
endif()
if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "no LV2 bundle at ${BUNDLE}")
endif()

get_filename_component(search_path "${BUNDLE}" DIRECTORY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${search_path}" "${LV2INFO}" "${URI}"
    OUTPUT_VARIABLE info
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)

if(NOT status EQUAL 0 OR NOT info MATCHES "Bundle:")
    message(FATAL_ERROR "lv2info found no plug-in ${URI} in ${search_path} (exit ${status}):\n${errors}${info}")
endif()

set(failures "")

# Each field as lv2info prints it: "\t<Label>:<spaces><value>" on one line.
function(read_field label out)
    if(info MATCHES "\n[ \t]*${label}:[ \t]*([^\n]*)")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

read_field("Author Email" email)
read_field("Author Homepage" homepage)
read_field("Bundle" bundle_url)

if(NOT email STREQUAL EMAIL)
    string(APPEND failures "Author Email is '${email}', expected '${EMAIL}'\n")
endif()
if(NOT homepage STREQUAL HOMEPAGE)
    string(APPEND failures "Author Homepage is '${homepage}', expected '${HOMEPAGE}'\n")
endif()

# lilv prints the bundle's own files (binary, data files) as file URLs under the bundle's URL;
# nothing else may be one.
if(NOT bundle_url MATCHES "^file://.*/$")
    string(APPEND failures "the Bundle line does not hold a directory URL: '${bundle_url}'\n")
else()
    string(REGEX MATCHALL "file://[^ \t\n]*" file_urls "${info}")
    string(LENGTH "${bundle_url}" prefix_length)
    foreach(url IN LISTS file_urls)
        string(SUBSTRING "${url}" 0 ${prefix_length} prefix)
        if(NOT prefix STREQUAL bundle_url)
            string(APPEND failures "a file URL outside the bundle: ${url}\n")
        endif()
    endforeach()
endif()

if(failures)
    message(FATAL_ERROR "LV2 metadata of ${BUNDLE}:\n${failures}\nlv2info printed:\n${info}")
endif()

message(STATUS "Author Email ${email}, Author Homepage ${homepage}; no file URL outside ${bundle_url}")
