# Where an installed Vorlan keeps its files, as the FHS and the XDG rules expect: the program in bin/, the
# disk-image stand-in and the fetch tool in lib/vorlan/, the scripts in share/vorlan/scripts/, and the desktop
# entry, icon and AppStream metainfo in their share/ folders. The program finds them from its own location
# (install/ProgramFiles.cpp, catalogue/FetchTool.cpp), so these paths stay relative to the prefix
# (VORLAN_INSTALL_HELPER_DIR and VORLAN_INSTALL_DATA_DIR are set in the top CMakeLists.txt, which hands them to
# the code).
set(VORLAN_APP_ID example.orvessa.Vorlan)

# Linux commands are lower case; the build folder keeps the target's own name.
install(PROGRAMS $<TARGET_FILE:Vorlan> DESTINATION bin RENAME vorlan)
install(TARGETS vorlan-catalogue RUNTIME DESTINATION bin)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/vorlan\")
    endif()")
install(TARGETS vorlan-hdiutil vorlan-fetch RUNTIME DESTINATION ${VORLAN_INSTALL_HELPER_DIR})
list(TRANSFORM VORLAN_SCRIPTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/resources/ OUTPUT_VARIABLE vorlan_script_files)
install(FILES ${vorlan_script_files} DESTINATION ${VORLAN_INSTALL_DATA_DIR}/scripts)

# The catalogue of software centres may suggest the program when one of the maker's devices is plugged in.
string(REGEX REPLACE "^0[xX]" "" VORLAN_VENDOR_MODALIAS "${VORLAN_VENDOR_ID}")
string(TOUPPER "${VORLAN_VENDOR_MODALIAS}" VORLAN_VENDOR_MODALIAS)
configure_file(resources/desktop/${VORLAN_APP_ID}.metainfo.xml.in ${VORLAN_APP_ID}.metainfo.xml @ONLY)

install(FILES resources/desktop/${VORLAN_APP_ID}.desktop DESTINATION share/applications)
install(FILES resources/desktop/${VORLAN_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VORLAN_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES LICENSE DESTINATION share/doc/vorlan RENAME copyright)
