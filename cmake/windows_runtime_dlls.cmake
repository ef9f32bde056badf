# SPDX-License-Identifier: MIT
# Run when installing on Windows (cmake/windows_package.cmake includes it in
# the install script): puts beside the program every DLL that the installed
# program and plugins import, and those that the DLLs import in turn, as
# `objdump -p` reads their import tables; none is named by hand.
#
# A DLL is taken from the first of MBWIRE_DLL_DIRS (Qt's, MinGW's) that holds
# it, by its name in any case, as Windows finds it. One found in none is the
# system's: an API set (api-ms-win-..., ext-ms-win-...), which the Windows
# loader maps onto its own DLLs, or a DLL of Windows itself, which must then
# be among those of MBWIRE_SYSTEM_DLL_DIR (Wine's build of them) when that
# folder is known. A stripped install also strips each DLL.
#
# Inputs: MBWIRE_OBJDUMP, MBWIRE_STRIP, MBWIRE_DLL_DIRS, MBWIRE_SYSTEM_DLL_DIR,
# MBWIRE_IMPORTERS (paths relative to the install folder).

set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Every file of the given folders, by its name in lower case.
function(mbwire_index_dlls prefix)
    foreach(dir IN LISTS ARGN)
        file(GLOB files LIST_DIRECTORIES false "${dir}/*")
        foreach(file IN LISTS files)
            get_filename_component(name "${file}" NAME)
            string(TOLOWER "${name}" key)
            if(NOT DEFINED ${prefix}_${key})
                set(${prefix}_${key} "${file}" PARENT_SCOPE)
            endif()
        endforeach()
    endforeach()
endfunction()

# The DLL names in a file's import table.
function(mbwire_imports var file)
    execute_process(COMMAND "${MBWIRE_OBJDUMP}" -p "${file}"
                    OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${MBWIRE_OBJDUMP} -p ${file} failed")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
        string(STRIP "${name}" name)
        list(APPEND names "${name}")
    endforeach()
    set(${var} ${names} PARENT_SCOPE)
endfunction()

mbwire_index_dlls(ours ${MBWIRE_DLL_DIRS})
if(MBWIRE_SYSTEM_DLL_DIR)
    mbwire_index_dlls(system ${MBWIRE_SYSTEM_DLL_DIR})
endif()

set(pending)
foreach(importer IN LISTS MBWIRE_IMPORTERS)
    list(APPEND pending "${destination}/${importer}")
endforeach()
set(seen)
set(copied)
set(left_to_system)
while(pending)
    list(POP_FRONT pending file)
    mbwire_imports(imports "${file}")
    foreach(name IN LISTS imports)
        string(TOLOWER "${name}" key)
        list(FIND seen "${key}" index)
        if(index GREATER -1)
            continue()
        endif()
        list(APPEND seen "${key}")
        if(DEFINED ours_${key})
            get_filename_component(found_name "${ours_${key}}" NAME)
            file(INSTALL DESTINATION "${destination}" TYPE SHARED_LIBRARY FILES "${ours_${key}}")
            list(APPEND copied "${found_name}")
            list(APPEND pending "${destination}/${found_name}")
        elseif(key MATCHES "^(api|ext)-ms-")
            list(APPEND left_to_system "${name}")
        elseif(NOT MBWIRE_SYSTEM_DLL_DIR OR DEFINED system_${key})
            list(APPEND left_to_system "${name}")
        else()
            message(FATAL_ERROR "${file} imports ${name}, which is neither in "
                                "${MBWIRE_DLL_DIRS} nor a DLL of Windows")
        endif()
    endforeach()
endwhile()
list(JOIN copied ", " copied_text)
list(JOIN left_to_system ", " system_text)
message(STATUS "DLLs beside the program: ${copied_text}")
message(STATUS "DLLs left to Windows: ${system_text}")

if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE dlls "${destination}/*.dll")
    foreach(dll IN LISTS dlls)
        execute_process(COMMAND "${MBWIRE_STRIP}" --strip-unneeded "${dll}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
