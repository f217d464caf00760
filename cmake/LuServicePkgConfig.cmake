# SPDX-License-Identifier: LGPL-2.1-or-later
# luservice_install_pkgconfig(<name>)
#
# Installs <name>.pc from cmake/<name>.pc.in with absolute paths, as pkg-config users expect. It
# is written at install time, so that an install into another prefix ("cmake --install
# --prefix") names that prefix.
function(luservice_install_pkgconfig name)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc)
    install(CODE "
        set(PROJECT_VERSION ${PROJECT_VERSION})
        set(CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
        set(CMAKE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
        configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${output} @ONLY)
    ")
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
