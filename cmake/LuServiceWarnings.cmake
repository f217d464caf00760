# SPDX-License-Identifier: LGPL-2.1-or-later
# Warning flags shared by every target of the project.
function(luservice_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
    if(LUSERVICE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
