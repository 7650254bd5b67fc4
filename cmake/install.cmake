# What cmake --install puts where (GNUInstallDirs): the component with what it loads beside it
# (libqxplatform.so, the SQLite client module, the dialogs' window module) in <libdir>, the
# host tool in <bindir> (it finds the component in ../<libdir>/ and libqxplatform.so through
# its run path), and for C++ hosts a public header, a pkg-config file and a CMake package. The registry is a file of each user, so
# installing writes none: each user runs qxdb --register once.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/public_header.cmake)

install(TARGETS QuorvixDb qxsqlite qxui_gtk LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS qxdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(QX_PUBLIC_HEADER ${CMAKE_BINARY_DIR}/generated/include/quorvixdb/QuorvixDb.h)
qx_make_public_header(${QX_PUBLIC_HEADER})
install(FILES ${QX_PUBLIC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvixdb)

# A host links the platform layer only; COM loads the component.
add_library(qxhost INTERFACE)
target_link_libraries(qxhost INTERFACE qxplatform)
target_include_directories(qxhost INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(qxhost INTERFACE cxx_std_20)
set_target_properties(qxhost PROPERTIES EXPORT_NAME QuorvixDb)
install(TARGETS qxplatform qxhost EXPORT QuorvixDbTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(QX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvixDb)
install(EXPORT QuorvixDbTargets NAMESPACE QuorvixDb:: DESTINATION ${QX_CMAKE_PACKAGE_DIR})
set(QX_COMPONENT_FILE ${CMAKE_INSTALL_LIBDIR}/libQuorvixDb.so)
set(QX_TOOL_FILE ${CMAKE_INSTALL_BINDIR}/qxdb)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorvixDbConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/QuorvixDbConfig.cmake
  INSTALL_DESTINATION ${QX_CMAKE_PACKAGE_DIR}
  PATH_VARS QX_COMPONENT_FILE QX_TOOL_FILE)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/QuorvixDbConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/QuorvixDbConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/QuorvixDbConfigVersion.cmake
        DESTINATION ${QX_CMAKE_PACKAGE_DIR})

# pkg-config: paths relative to the .pc file's own folder, so a prefix given at install time
# (cmake --install --prefix) holds as well as the configured one.
set(QX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR
   IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QX_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(QX_PC_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
  set(QX_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(QX_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH QX_PC_UP /qx-prefix/${QX_PC_DIR} /qx-prefix)
  string(REGEX REPLACE "/$" "" QX_PC_UP "${QX_PC_UP}")
  set(QX_PC_PREFIX "\${pcfiledir}/${QX_PC_UP}")
  set(QX_PC_BINDIR "\${prefix}/${CMAKE_INSTALL_BINDIR}")
  set(QX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvixdb.pc.in ${CMAKE_BINARY_DIR}/generated/quorvixdb.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/quorvixdb.pc DESTINATION ${QX_PC_DIR})
