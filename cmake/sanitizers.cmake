option(MBWIRE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MBWIRE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
