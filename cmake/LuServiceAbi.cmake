# SPDX-License-Identifier: LGPL-2.1-or-later
# luservice_export_classes(<shared library> HEADERS <header>... CLASSES <class or namespace>...)
#
# Exports from the library the symbols of the given classes (those of its installed headers) and
# nothing else, and records the library, its headers and its classes in
# <build>/abi/<target>.classes for scripts/abi-check. The headers are the source files the
# library is compiled from, which its debug information names, not their installed copies.
#
# The export macro alone cannot do it: libstdc++ declares namespace std with default visibility,
# so every instantiation of a std template whose arguments are not hidden types is exported, and
# an inline function that a Qt header declares in its class without "inline" (QString::clear)
# escapes -fvisibility-inlines-hidden. The version script names what is exported instead, by
# mangled prefix: members, static data, typeinfo, vtables and thunks of each class, and the free
# operators that take one.
function(luservice_export_classes target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;CLASSES")
    set(patterns "")
    foreach(class IN LISTS arg_CLASSES)
        string(LENGTH "${class}" length)
        set(name "${length}${class}")
        string(APPEND patterns
            "        _ZN${name}*;\n        _ZNK${name}*;\n"
            "        _ZT[IVS]${name};\n        _ZT[IVS]N${name}*;\n"
            "        _ZTh*_N${name}*;\n        _ZTh*_NK${name}*;\n        _ZTv*_N${name}*;\n"
            "        _ZTv*_NK${name}*;\n        _Z[a-z][a-z]*${name}*;\n")
    endforeach()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
    file(CONFIGURE OUTPUT "${script}" CONTENT "{\n    global:\n@patterns@    local:\n        *;\n};\n" @ONLY)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")

    list(TRANSFORM arg_HEADERS PREPEND "header ")
    list(JOIN arg_HEADERS "\n" headers)
    list(TRANSFORM arg_CLASSES PREPEND "class ")
    list(JOIN arg_CLASSES "\n" classes)
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/abi/${target}.classes"
         CONTENT "library $<TARGET_FILE:${target}>\n${headers}\n${classes}\n")
endfunction()
