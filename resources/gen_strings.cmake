# Turns strings.txt (one "id<TAB>text" per line, UTF-8, C escapes allowed in the text) into a
# sorted table of UTF-16 literals.
# Read whole and split by hand: in a CMake list an unbalanced "[" (as in "[连接信息…") joins
# the following lines into one element, and ";" (or a "\" before one) splits or joins them.
# Brackets, ";" and "\" stay hidden until each line is matched.
cmake_policy(SET CMP0007 NEW)
file(READ "${INPUT}" content)
string(REPLACE "\\" "@QX_BS@" content "${content}")
string(REPLACE "[" "@QX_LB@" content "${content}")
string(REPLACE "]" "@QX_RB@" content "${content}")
string(REPLACE ";" "@QX_SC@" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
list(SORT lines COMPARE NATURAL)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9]+)\t(.*)$")
    set(id "${CMAKE_MATCH_1}")
    string(REPLACE "\"" "\\\"" text "${CMAKE_MATCH_2}")
    string(REPLACE "@QX_LB@" "[" text "${text}")
    string(REPLACE "@QX_RB@" "]" text "${text}")
    string(REPLACE "@QX_SC@" ";" text "${text}")
    string(REPLACE "@QX_BS@" "\\" text "${text}")
    string(APPEND body "    {${id}, u\"${text}\"},\n")
    math(EXPR count "${count} + 1")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "strings.txt: not an id and a text: ${line}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from resources/strings.txt; edit that file.\n"
"#include \"resources/string_table.h\"\n\n"
"namespace qx::resources {\n"
"const QxStringEntry kComponentStrings[] = {\n${body}};\n"
"const size_t kComponentStringCount = ${count};\n"
"}  // namespace qx::resources\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
