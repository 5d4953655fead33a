# The web board's toolchain: the CMake toolchain file of whichever emscripten is installed (Debian's
# package, or an emsdk on PATH), found by asking that emscripten where it lives.
find_program(POKITTO_EM_CONFIG em-config)
if(NOT POKITTO_EM_CONFIG)
  message(FATAL_ERROR "em-config not found: install emscripten (tools/setup.sh tools/deps/web.txt)")
endif()
execute_process(COMMAND ${POKITTO_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE EMSCRIPTEN_ROOT_PATH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)
