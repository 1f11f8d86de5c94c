# The program's Windows resources: its icon, made from the logo at build time (Qt gives windows the
# icon named IDI_ICON1), and its version information, which Explorer shows.
find_program(QUELM_PYTHON NAMES python3 REQUIRED)
set(QUELM_WINDOWS_ICON ${CMAKE_CURRENT_BINARY_DIR}/quelm-file.ico)
add_custom_command(OUTPUT ${QUELM_WINDOWS_ICON}
  COMMAND ${QUELM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_ico.py ${PROJECT_SOURCE_DIR}/assets/logo.png ${QUELM_WINDOWS_ICON}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_ico.py ${PROJECT_SOURCE_DIR}/assets/logo.png
  COMMENT "Windows icon from the logo"
  VERBATIM)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quelm-file.rc.in ${CMAKE_CURRENT_BINARY_DIR}/quelm-file.rc @ONLY)
target_sources(quelm-file PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quelm-file.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/quelm-file.rc PROPERTIES OBJECT_DEPENDS ${QUELM_WINDOWS_ICON})

# The application manifest of every program: run as the user who starts it, Windows 10 and 11,
# long paths. Resource 1 of type 24 (RT_MANIFEST) is what the loader reads.
set(QUELM_WINDOWS_MANIFEST_RC ${CMAKE_CURRENT_BINARY_DIR}/manifest.rc)
file(CONFIGURE OUTPUT ${QUELM_WINDOWS_MANIFEST_RC}
  CONTENT "1 24 \"${CMAKE_CURRENT_LIST_DIR}/quelm-file.manifest\"\n")
set_source_files_properties(${QUELM_WINDOWS_MANIFEST_RC} PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/quelm-file.manifest)
foreach(program quelm-file quelmfile-bench)
  if(TARGET ${program})
    target_sources(${program} PRIVATE ${QUELM_WINDOWS_MANIFEST_RC})
  endif()
endforeach()
