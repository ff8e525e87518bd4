# Writes THIRD-PARTY-NOTICES.txt for the release from the licence texts that cmake/Dependencies.cmake
# gathered (from Debian's packages, or from where the installed libraries keep them). Run with cmake -P
#   -DLICENSES=<folder of NAME.txt and NAME.source>  -DOUTPUT=<file>  -DVERSION=<product version>
#   -DCOMPONENTS=<the NAMEs linked into the exe, separated by commas>
# The texts are copied unchanged; only the line ends become CR LF and a UTF-8 byte-order mark goes in
# front, so that every Notepad shows the file (one text carries a copyright sign) as it is meant.

cmake_policy(VERSION 3.25)

# name in the folder | what it is called | what Vantoro uses it for
set(known_components
    "cpp-httplib|cpp-httplib|the HTTP server that serves the phone page and receives what it sends"
    "tomlplusplus|toml++|reading and writing the settings file vantoro.toml"
    "qrcodegen|QR Code generator library (qrcodegen)|drawing the QR code"
    "mingw-w64-runtime|MinGW-w64 runtime|the C runtime support and start-up code the compiler links into programs"
    "winpthreads|winpthreads (MinGW-w64)|the POSIX threads library that the program's C++ threads run on")

string(REPLACE "," ";" wanted "${COMPONENTS}")
set(components "")
foreach(name IN LISTS wanted)
    set(found "")
    foreach(component IN LISTS known_components)
        if(component MATCHES "^${name}\\|")
            list(APPEND components "${component}")
            set(found ON)
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "ThirdPartyNotices: no title for ${name}")
    endif()
endforeach()

set(rule "==============================================================================")
set(text "Vantoro ${VERSION} - third-party notices\n\n")
string(APPEND text "Vantoro.exe contains the following third-party software, linked in statically:\n\n")
foreach(component IN LISTS components)
    string(REPLACE "|" ";" fields "${component}")
    list(GET fields 1 title)
    list(GET fields 2 use)
    string(APPEND text "  - ${title}: ${use}\n")
endforeach()
string(APPEND text "\nThe licence text of each follows below, reproduced unchanged from the file named with it.\n\n")
if("mingw-w64-runtime" IN_LIST wanted)
    string(APPEND text "GCC's runtime libraries (libstdc++, libgcc) are linked in as well. They are covered by the\n")
    string(APPEND text "GCC Runtime Library Exception, which asks for no notice in programs compiled with GCC.\n")
endif()

foreach(component IN LISTS components)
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
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE "${OUTPUT}" "${byte_order_mark}${text}")
