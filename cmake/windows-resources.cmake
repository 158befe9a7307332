# The resources of a Windows program: the icon that Explorer, the taskbar and
# the Start menu show, its version information, and its application manifest
# (Windows 10 and 11, per-monitor DPI awareness, UTF-8 as the code page).
#
#   zorvend_windows_resources(zorvend "Зорвенд: случайные фразы из цепи слов")
function(zorvend_windows_resources target description)
  set(ZORVEND_EXE ${target})
  set(ZORVEND_DESCRIPTION ${description})
  set(ZORVEND_ICON ${PROJECT_SOURCE_DIR}/assets/ailogo.ico)
  set(ZORVEND_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(templates ${PROJECT_SOURCE_DIR}/packaging/windows)
  configure_file(${templates}/program.manifest.in ${ZORVEND_MANIFEST} @ONLY)
  configure_file(${templates}/resources.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${ZORVEND_ICON} ${ZORVEND_MANIFEST})
endfunction()
