# Turns a text file into a C++ constant: -DINPUT, -DOUTPUT, -DNAME (qualified name).
file(READ "${INPUT}" text)
string(FIND "${text}" ")QXTEXT\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file.\n"
"#include \"resources/texts.h\"\n\n"
"const char ${NAME}[] = R\"QXTEXT(${text})QXTEXT\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
