# The public header for C++ hosts, made at configure time from the component's own headers so
# that it never drifts from them: the interfaces of core/object/interfaces.h with the
# identifiers of the type library, the QXField record of core/object/qx_field.h, the schema
# lists' TableEntry and FieldDef records of core/object/schema_records.h, the MSXML
# interfaces that the settings element takes, and the platform declarations they stand on
# (COM, BSTR, VARIANT), each header inlined once. A header outside the list below would make something internal public:
# the configure step stops and names it.
set(QX_PUBLIC_HEADER_PARTS
  platform/win32/types.h
  platform/win32/hresult.h
  platform/guid/guid.h
  platform/codepage/codepage.h
  platform/bstr/bstr.h
  platform/com/unknown.h
  platform/variant/variant.h
  platform/com/com_runtime.h
  platform/com/com_ptr.h
  core/object/type_library.h
  core/object/interfaces.h
  core/object/qx_field.h
  core/object/schema_records.h
  platform/msxml/msxml.h)

# Text of a source header with its own includes resolved: "..." ones inlined before it (each
# once in the whole header), <...> ones gathered in the global property
# QX_PUBLIC_SYSTEM_INCLUDES.
function(_qx_inline_header path out_var)
  get_property(seen GLOBAL PROPERTY QX_PUBLIC_SEEN)
  if(path IN_LIST seen)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT path IN_LIST QX_PUBLIC_HEADER_PARTS)
    message(FATAL_ERROR "The public header would take in ${path}, which is not one of its "
                        "parts (cmake/public_header.cmake); add it there if it is public.")
  endif()
  set_property(GLOBAL APPEND PROPERTY QX_PUBLIC_SEEN ${path})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                            ${CMAKE_SOURCE_DIR}/${path})
  file(READ ${CMAKE_SOURCE_DIR}/${path} text)
  if(path STREQUAL "core/object/qx_field.h")
    # The record only: what follows its layout checks (its owning array) is the component's.
    string(REGEX MATCH "^.*static_assert\\(sizeof\\(QXField\\)[^\n]*\n" text "${text}")
    if(NOT text)
      message(FATAL_ERROR "core/object/qx_field.h: no static_assert(sizeof(QXField) ...) ends "
                          "the record; the public header cannot take it.")
    endif()
  endif()
  string(REGEX REPLACE "#pragma once\n" "" text "${text}")
  string(REGEX MATCHALL "#include <[^>\n]+>" system "${text}")
  set_property(GLOBAL APPEND PROPERTY QX_PUBLIC_SYSTEM_INCLUDES ${system})
  string(REGEX REPLACE "#include <[^>\n]+>\n" "" text "${text}")
  # What a header includes comes before it, so each one reads after all that it stands on.
  string(REGEX MATCHALL "#include \"[^\"\n]+\"" included "${text}")
  string(REGEX REPLACE "#include \"[^\"\n]+\"\n" "" text "${text}")
  set(result "")
  foreach(line IN LISTS included)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" dependency "${line}")
    _qx_inline_header(${dependency} inner)
    string(APPEND result "${inner}")
  endforeach()
  string(APPEND result "${text}\n")
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

function(qx_make_public_header output)
  set_property(GLOBAL PROPERTY QX_PUBLIC_SEEN "")
  set_property(GLOBAL PROPERTY QX_PUBLIC_SYSTEM_INCLUDES "")
  set(body "")
  foreach(root core/object/interfaces.h core/object/qx_field.h core/object/schema_records.h
               platform/msxml/msxml.h platform/com/com_runtime.h platform/com/com_ptr.h)
    _qx_inline_header(${root} part)
    string(APPEND body "${part}")
  endforeach()
  get_property(system GLOBAL PROPERTY QX_PUBLIC_SYSTEM_INCLUDES)
  list(REMOVE_DUPLICATES system)
  list(SORT system)
  list(JOIN system "\n" system)
  string(REGEX REPLACE "\n\n\n+" "\n\n" body "${body}")
  set(text [=[
// QuorvixDb for C++ hosts: the component's interfaces (IQXDb, IQXDbInternal, IQXDbPool,
// IHostLinkInit and the host's IQXDbHost), its identifiers and ProgIDs, the QXField record, the
// TableEntry and FieldDef records of the schema lists, the MSXML interfaces of the settings
// element, and the declarations of its platform layer that they stand on (COM, BSTR, VARIANT).
// Made from the component's own headers when the project is configured; edit those, not this
// file.
//
// A host needs C++20, links libqxplatform.so (pkg-config quorvixdb, or QuorvixDb::QuorvixDb of
// CMake's find_package(QuorvixDb)) and creates the component through COM by its ProgID
// "QuorvixDb.QXDb", once the user has run qxdb --register. A host reads the records in place,
// at the offsets their static_asserts give; the window type of IQXDbInternal is declared only.
#pragma once

]=])
  string(APPEND text "${system}\n${body}")
  file(WRITE ${output}.new "${text}")
  configure_file(${output}.new ${output} COPYONLY)
  file(REMOVE ${output}.new)
endfunction()
