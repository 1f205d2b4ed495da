# SPDX-License-Identifier: GPL-3.0-or-later
# The notification-area icon, in a library of its own so its test needs nothing of the main
# window. Included from this folder and from the tray test; whichever comes first defines it.
if(TARGET corvello_tray)
    return()
endif()
add_library(corvello_tray STATIC
    ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.h)
target_include_directories(corvello_tray PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corvello_tray PUBLIC Qt6::Widgets corvello_i18n corvello_resources)
