# SPDX-License-Identifier: MIT
# Included before any target is made, so these options reach every target of
# every directory: the program, its library, the tests and their helpers.
# Undefined behaviour ends the process like an address error does, so a
# report can never scroll by in a passing test.
if(MBWIRE_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "MBWIRE_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
    endif()
    set(MBWIRE_SANITIZER_FLAGS
        -fsanitize=address,undefined
        -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_compile_options(${MBWIRE_SANITIZER_FLAGS})
    add_link_options(${MBWIRE_SANITIZER_FLAGS})
endif()
