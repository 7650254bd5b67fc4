# Turns a file into a C++ byte array and its size: -DINPUT, -DOUTPUT, -DNAME (qualified name).
# Bytes, not a string literal: the file's UTF-8 text never passes through a narrow literal.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file.\n"
"#include \"resources/texts.h\"\n\n"
"const unsigned char ${NAME}[] = {\n    ${bytes}};\n"
"const size_t ${NAME}Size = ${size};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
