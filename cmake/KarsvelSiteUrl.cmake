# The maker's web site address, from which the update check's versions list and the download page are made. It is
# compiled into the plug-in and, through the browser call, reaches the desktop's URL opener: only an https address
# made of a host name (letters, digits, dots and hyphens) and an optional port is accepted, without a path or a
# trailing slash. Anything else stops the configuration.
function(karsvel_check_site_url url)
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    if(NOT url MATCHES "^https://${label}(\\.${label})*(:[0-9]+)?$")
        message(FATAL_ERROR "KARSVEL_SITE_URL must be an https address of a host without a path or trailing slash "
                            "(for example https://karsvel.example), not \"${url}\"")
    endif()
    if(url MATCHES ":([0-9]+)$")
        if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
            message(FATAL_ERROR "KARSVEL_SITE_URL has a port outside 1..65535: \"${url}\"")
        endif()
    endif()
endfunction()

# Run as a script (cmake -DURL=... -P KarsvelSiteUrl.cmake), it checks one address: the tests use it.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    karsvel_check_site_url("${URL}")
endif()
