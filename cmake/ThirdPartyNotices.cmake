# Writes THIRD-PARTY-NOTICES.txt for the release from the licence texts that cmake/Dependencies.cmake
# gathered (from Debian's packages, or from where the installed libraries keep them). Run with cmake -P
#   -DLICENSES=<folder of NAME.txt and NAME.source>  -DOUTPUT=<file>  -DVERSION=<product version>
#   -DCOMPONENTS=<the NAMEs linked into the exe, separated by commas>
#   -DPAGE_COMPONENTS=<the NAMEs of the phone page's third-party modules in webroot/js/lib/>
# and for the Linux program, which also uses libraries of the system:
#   -DPROGRAM=vantoro  -DSYSTEM_COMPONENTS=<the NAMEs of the system libraries it links dynamically>
#   -DLINE_ENDS=LF
# The texts are copied unchanged. For Windows the line ends become CR LF and a UTF-8 byte-order mark goes
# in front, so that every Notepad shows the file (one text carries a copyright sign) as it is meant; for
# Linux they stay LF and no mark goes in front.

cmake_policy(VERSION 3.25)

# name in the folder | what it is called | what Vantoro uses it for
set(known_components
    "cpp-httplib|cpp-httplib|the HTTP server that serves the phone page and receives what it sends"
    "tomlplusplus|toml++|reading and writing the settings file vantoro.toml"
    "qrcodegen|QR Code generator library (qrcodegen)|drawing the QR code"
    "mingw-w64-runtime|MinGW-w64 runtime|the C runtime support and start-up code the compiler links into programs"
    "winpthreads|winpthreads (MinGW-w64)|the POSIX threads library that the program's C++ threads run on"
    # Libraries of a Linux system that the Linux program links dynamically. An empty use marks a text
    # that goes with another one rather than a library of its own.
    "qt6|Qt 6 (Qt Base: Core, Gui, Widgets, Network and the xcb platform plugin)|the window, the notification-area icon and its menu, the clipboard"
    "gpl-3|GNU General Public License, version 3 (the licence that Qt's LGPL version 3 builds on)|"
    "libx11|libX11 (Xlib)|talking to the X server"
    "libxtst|libXtst (XTest)|typing the text and keys and moving the pointer"
    "libxcb|libxcb|reading the keyboard layout and its modifiers from the X server"
    "libxkbcommon|libxkbcommon|turning characters into the keys of the layout"
    "libcrypto|OpenSSL libcrypto|opening and sealing the phone page's requests (AES-256-GCM, HMAC-SHA256)"
    # The phone page's modules (webroot/js/lib/), which the phone's browser runs.
    "noble-ciphers|noble-ciphers (@noble/ciphers, npm)|sealing the page's requests and opening the answers (AES-256-GCM)"
    "noble-hashes|noble-hashes (@noble/hashes, npm)|deriving the page's keys (HKDF-SHA256)")

if(NOT PROGRAM)
    set(PROGRAM Vantoro.exe)
endif()
if(NOT LINE_ENDS)
    set(LINE_ENDS CRLF)
endif()

# The entries of known_components for a comma-separated list of NAMEs, in the list's order.
function(pick_components out names)
    string(REPLACE "," ";" names "${names}")
    set(picked "")
    foreach(name IN LISTS names)
        set(found "")
        foreach(component IN LISTS known_components)
            if(component MATCHES "^${name}\\|")
                list(APPEND picked "${component}")
                set(found ON)
            endif()
        endforeach()
        if(NOT found)
            message(FATAL_ERROR "ThirdPartyNotices: no title for ${name}")
        endif()
    endforeach()
    set(${out} "${picked}" PARENT_SCOPE)
endfunction()

# "  - title: use" for each entry that names a use.
function(list_components out components)
    set(lines "")
    foreach(component IN LISTS components)
        string(REPLACE "|" ";" fields "${component}")
        list(GET fields 1 title)
        list(GET fields 2 use)
        if(NOT use STREQUAL "")
            string(APPEND lines "  - ${title}: ${use}\n")
        endif()
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" wanted "${COMPONENTS}")
pick_components(components "${COMPONENTS}")
pick_components(system_components "${SYSTEM_COMPONENTS}")
pick_components(page_components "${PAGE_COMPONENTS}")
string(REPLACE "," ";" system_names "${SYSTEM_COMPONENTS}")

set(rule "==============================================================================")
set(text "Vantoro ${VERSION} - third-party notices\n\n")
string(APPEND text "${PROGRAM} contains the following third-party software, linked in statically:\n\n")
list_components(lines "${components}")
string(APPEND text "${lines}")
if(system_components)
    string(APPEND text "\nIt uses the following libraries of the system, linked dynamically. They are not part of this\n")
    string(APPEND text "archive: the system's packages install them (README.txt names the packages), and any\n")
    string(APPEND text "compatible version of them, your own included, can take their place:\n\n")
    list_components(lines "${system_components}")
    string(APPEND text "${lines}")
endif()
if("qt6" IN_LIST system_names)
    string(APPEND text "\nQt 6 is used under the GNU Lesser General Public License, version 3, unmodified. Its source\n")
    string(APPEND text "is Debian's source package qt6-base (apt-get source qt6-base), or https://download.qt.io/.\n")
endif()
if(page_components)
    string(APPEND text "\nThe phone page (webroot/js/lib/) contains the following third-party modules, served to the\n")
    string(APPEND text "phone's browser unchanged:\n\n")
    list_components(lines "${page_components}")
    string(APPEND text "${lines}")
endif()
string(APPEND text "\nThe licence text of each follows below, reproduced unchanged from the file named with it.\n\n")
if("mingw-w64-runtime" IN_LIST wanted)
    string(APPEND text "GCC's runtime libraries (libstdc++, libgcc) are linked in as well. They are covered by the\n")
    string(APPEND text "GCC Runtime Library Exception, which asks for no notice in programs compiled with GCC.\n")
endif()
if(system_components)
    string(APPEND text "GCC's runtime libraries (libstdc++, libgcc) and the C library come with the system, as the\n")
    string(APPEND text "libraries above do; libstdc++ and libgcc are covered by the GCC Runtime Library Exception.\n")
endif()

foreach(component IN LISTS components system_components page_components)
    string(REPLACE "|" ";" fields "${component}")
    list(GET fields 0 name)
    list(GET fields 1 title)
    if(NOT EXISTS "${LICENSES}/${name}.txt" OR NOT EXISTS "${LICENSES}/${name}.source")
        message(FATAL_ERROR "No licence text for ${title} in ${LICENSES}")
    endif()
    file(READ "${LICENSES}/${name}.source" source)
    string(STRIP "${source}" source)
    file(READ "${LICENSES}/${name}.txt" license)
    string(APPEND text "\n\n${rule}\n${title}\n")
    string(APPEND text "Licence text from ${source}\n${rule}\n\n${license}")
    if(NOT license MATCHES "\n$")
        string(APPEND text "\n")
    endif()
endforeach()

string(REPLACE "\r\n" "\n" text "${text}")
if(LINE_ENDS STREQUAL "LF")
    file(WRITE "${OUTPUT}" "${text}")
else()
    string(REPLACE "\n" "\r\n" text "${text}")
    string(ASCII 239 187 191 byte_order_mark)
    file(WRITE "${OUTPUT}" "${byte_order_mark}${text}")
endif()
