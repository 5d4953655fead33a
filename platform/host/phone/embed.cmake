# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=symbol [-DMARK=@NAME@ -DINSERT=FILE2] -P embed.cmake
# Writes FILE's bytes as `const unsigned char NAME[]` and its length as `NAME_size`, in namespace host;
# with MARK, FILE2's text stands in FILE for the one line that is MARK.
file(READ "${INPUT}" text)
if(DEFINED MARK)
  file(READ "${INSERT}" insert)
  string(FIND "${text}" "\n${MARK}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT} has no line ${MARK}")
  endif()
  string(REPLACE "\n${MARK}\n" "\n${insert}" text "${text}")
endif()
string(HEX "${text}" hex)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Made from ${INPUT} at build time.\n#include <cstddef>\nnamespace host {\n"
     "extern const unsigned char ${NAME}[] = {\n${bytes}0};\n"
     "extern const size_t ${NAME}_size = ${size};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
